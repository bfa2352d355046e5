# JUCE 7.0.5's LV2 wrapper enables every bus and copies every input port into
# the processor's buffer without checking the port's pointer. The sidechain
# ports are declared lv2:connectionOptional, so a host may leave them
# unconnected, and the copy then reads through a null pointer.
#
# sonvero_patch_lv2_client() copies Debian's wrapper source into the build
# folder, makes that one copy clear the channel of an unconnected input port
# instead, and points JUCE's LV2 wrapper target at the copy. Hosts that connect
# the sidechain get it as before. Configuring fails if the JUCE source no
# longer holds the expected line, so a JUCE update cannot silently drop the fix.

function(sonvero_patch_lv2_client)
    if(NOT TARGET juce_audio_plugin_client_LV2)
        return()
    endif()

    set(original "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
    set(patched "${PROJECT_BINARY_DIR}/juce_lv2_client/juce_LV2_Client.cpp")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")

    file(READ "${original}" source)

    set(unchecked_copy
"            audio.copyFrom (i, 0, ports.getBufferForAudioInput (i), audio.getNumSamples());\n")
    set(checked_copy
"        {
            // Sonvero build: an optional port (the sidechain) may be unconnected.
            if (const auto* input = ports.getBufferForAudioInput (i))
                audio.copyFrom (i, 0, input, audio.getNumSamples());
            else
                audio.clear (i, 0, audio.getNumSamples());
        }\n")

    string(FIND "${source}" "${unchecked_copy}" first)
    string(FIND "${source}" "${unchecked_copy}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "JUCE's LV2 wrapper (${original}) does not hold exactly one "
                            "unchecked input copy; review the sidechain fix in ${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    endif()
    string(REPLACE "${unchecked_copy}" "${checked_copy}" source "${source}")

    # Rewrite only on change, so that reconfiguring does not rebuild the wrapper.
    set(previous "")
    if(EXISTS "${patched}")
        file(READ "${patched}" previous)
    endif()
    if(NOT previous STREQUAL source)
        file(WRITE "${patched}" "${source}")
    endif()

    # JUCE's juce_audio_plugin_client_LV2.cpp only includes LV2/juce_LV2_Client.cpp,
    # so the patched copy takes its place in the LV2 wrapper's source list. Every
    # include of the copy is by module path or on the include path.
    get_target_property(sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
    list(LENGTH sources count_before)
    list(FILTER sources EXCLUDE REGEX "/juce_audio_plugin_client_LV2\\.cpp$")
    list(LENGTH sources count_after)
    math(EXPR removed "${count_before} - ${count_after}")
    if(NOT removed EQUAL 1)
        message(FATAL_ERROR "JUCE's LV2 wrapper target lists juce_audio_plugin_client_LV2.cpp "
                            "${removed} times; review ${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    endif()
    list(APPEND sources "${patched}")
    set_property(TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
