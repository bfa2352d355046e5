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

if(SONVERO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Warnings for the project's own code (JUCE and generated code are compiled without them).
add_library(sonvero_warnings INTERFACE)
target_compile_options(sonvero_warnings INTERFACE -Wall -Wextra)
