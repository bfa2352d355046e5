# Both products' Standalone programs run our own application class
# (standalone/StandaloneApp.cpp) in place of JUCE's StandaloneFilterApp, so
# that the settings file is checked before JUCE's wrapper reads it. JUCE's
# wrapper leaves its own class out when JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP
# is set, and its main() then takes the application from our
# juce_CreateApplication. The definition is set on the Standalone target only:
# the other formats of the same plug-in keep JUCE's wrappers untouched.
#   sonvero_standalone_app(<plug-in target>)
function(sonvero_standalone_app plugin_target)
    set(target ${plugin_target}_Standalone)
    if(NOT TARGET ${target})
        return()
    endif()
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/standalone/StandaloneApp.cpp")
    target_compile_definitions(${target} PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
    target_link_libraries(${target} PRIVATE sv_common)
endfunction()
