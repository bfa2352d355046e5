# Compiler settings shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # Several build folders (plain, sanitizer) share one cache; hash relative
    # paths so identical sources hit.
    set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

# Figures that tests compare bit for bit must not depend on fused multiply-adds.
add_compile_options(-ffp-contract=off)

# Settings for the project's own code only: warnings, and the sanitizers when
# asked for. JUCE and the translated Signalsmith library compile without them,
# so a sanitizer build reuses their objects from the plain build's cache
# instead of compiling JUCE a second time (and the sanitizers still see every
# call our code makes into them).
add_library(sonvero_project_flags INTERFACE)
target_compile_options(sonvero_project_flags INTERFACE -Wall -Wextra)
if(SONVERO_SANITIZE)
    # -fsanitize=undefined leaves out float-to-integer overflow; the DSP turns
    # floats into indices and sample counts everywhere, so check those too.
    target_compile_options(sonvero_project_flags INTERFACE
        -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow
        -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined)
endif()
