# All JUCE modules the products use, compiled once into one static library that
# every target links (processor libraries, plug-in formats, apps, tests, benches).
# The plug-in wrappers (juce_audio_plugin_client_*) stay with each plug-in target,
# because they depend on that plug-in's own JucePlugin_* settings.

add_library(sonvero_juce STATIC)
set_target_properties(sonvero_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_link_libraries(sonvero_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::FFTW3F
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

set(SONVERO_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_DSP_USE_STATIC_FFTW=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1)
target_compile_definitions(sonvero_juce PUBLIC ${SONVERO_JUCE_DEFINITIONS})

# The modules' own definitions and include paths (module folder, JUCE_MODULE_AVAILABLE_*,
# JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED, ...) are what consumers need to include the
# module headers; pass them on without passing on the module sources.
target_compile_definitions(sonvero_juce INTERFACE
    $<TARGET_PROPERTY:sonvero_juce,COMPILE_DEFINITIONS>)
target_include_directories(sonvero_juce INTERFACE
    $<TARGET_PROPERTY:sonvero_juce,INCLUDE_DIRECTORIES>)
# The modules' system libraries (ALSA, freetype, ...) reach consumers on their own:
# a static library passes its private link dependencies on as link-only items.

# JUCE's JACK back-end for one standalone application. sonvero_juce's audio
# device module is built without it (the plug-ins open no devices), so the
# module compiles once more into that application with JUCE_JACK=1; the
# application's own object then stands in for sonvero_juce's, which the
# linker no longer pulls in. Compiled per application, JACK lists each under
# its own name (JucePlugin_Name) rather than JUCE's "JUCEJack". JUCE loads
# libjack itself when the application starts, so a machine without JACK runs
# on ALSA as before; building needs only the headers (libjack-jackd2-dev).
function(sonvero_add_jack target)
    find_path(SONVERO_JACK_INCLUDE_DIR jack/jack.h)
    if(NOT SONVERO_JACK_INCLUDE_DIR)
        message(FATAL_ERROR "The JACK headers are not installed: run scripts/install-deps.sh (libjack-jackd2-dev)")
    endif()
    target_sources(${target} PRIVATE "${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp")
    target_compile_definitions(${target} PRIVATE JUCE_JACK=1)
endfunction()
