# Compiler settings for the project's own targets.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # Several build folders (plain, sanitizer) share one cache; hash relative
    # paths so identical sources hit.
    set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

# Settings for the project's own code only, which links sonvero_project_flags:
# warnings, no fused multiply-adds (tests compare figures bit for bit, and a
# build for a CPU with FMA would otherwise round differently), and the
# sanitizers when asked for. JUCE and the translated Signalsmith library
# compile without them, so a sanitizer build reuses their objects from the
# plain build's cache instead of compiling JUCE again (and the sanitizers
# still see every call our code makes into them).
add_library(sonvero_project_flags INTERFACE)
target_compile_options(sonvero_project_flags INTERFACE -Wall -Wextra -ffp-contract=off)
if(SONVERO_SANITIZE AND SONVERO_THREAD_SANITIZER)
    message(FATAL_ERROR "SONVERO_SANITIZE and SONVERO_THREAD_SANITIZER cannot share a build")
endif()
if(SONVERO_SANITIZE)
    # -fsanitize=undefined leaves out float-to-integer overflow; the DSP turns
    # floats into indices and sample counts everywhere, so check those too.
    target_compile_options(sonvero_project_flags INTERFACE
        -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow
        -fno-omit-frame-pointer -g)
    target_link_options(sonvero_project_flags INTERFACE -fsanitize=address,undefined)
elseif(SONVERO_THREAD_SANITIZER)
    target_compile_options(sonvero_project_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer -g)
    target_link_options(sonvero_project_flags INTERFACE -fsanitize=thread)
endif()
