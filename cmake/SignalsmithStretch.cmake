# Signalsmith Stretch arrives as the npm package signalsmith-stretch, which ships
# the library compiled to WebAssembly inside its JavaScript glue. The build pulls
# the module out, translates it to C with wasm2c and compiles it with wabt's
# runtime into the static library signalsmith_wasm.
#
# Runtime settings: explicit bounds checks instead of a SIGSEGV handler (a
# plug-in must not install signal handlers in its host), no global call-depth
# counter, and a trap handler of ours (the runtime's default trap path jumps to
# a process-global jmp_buf, which is unsafe with several audio threads).

find_package(Threads REQUIRED)
find_program(WASM2C_PROGRAM wasm2c REQUIRED)
find_program(NODE_PROGRAM NAMES node nodejs REQUIRED)

set(SIGNALSMITH_PACKAGE_DIR "${PROJECT_SOURCE_DIR}/node_modules/signalsmith-stretch"
    CACHE PATH "Installed signalsmith-stretch npm package (scripts/install-deps.sh)")
set(_ss_glue "${SIGNALSMITH_PACKAGE_DIR}/SignalsmithStretch.mjs")
if(NOT EXISTS "${_ss_glue}")
    message(FATAL_ERROR "signalsmith-stretch is not installed: run scripts/install-deps.sh (npm ci)")
endif()

# wabt installs the runtime's sources beside its programs: <prefix>/bin/wasm2c
# comes with <prefix>/share/wabt/wasm2c. Set WASM2C_RUNTIME_DIR for anything else.
get_filename_component(_wabt_prefix "${WASM2C_PROGRAM}" DIRECTORY)
get_filename_component(_wabt_prefix "${_wabt_prefix}" DIRECTORY)
find_path(WASM2C_RUNTIME_DIR wasm-rt-impl.c
    HINTS "${_wabt_prefix}/share/wabt/wasm2c"
    PATH_SUFFIXES wabt/wasm2c
    DOC "Folder of wabt's wasm2c runtime (wasm-rt-impl.c)"
    REQUIRED)

set(_ss_out "${PROJECT_BINARY_DIR}/signalsmith")
set(_ss_module sigstretch)
add_custom_command(
    OUTPUT "${_ss_out}/sigstretch.wasm" "${_ss_out}/signalsmith_abi.h"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_ss_out}"
    COMMAND ${NODE_PROGRAM} "${PROJECT_SOURCE_DIR}/scripts/extract-signalsmith.mjs"
            "${_ss_glue}" "${_ss_out}/sigstretch.wasm" "${_ss_out}/signalsmith_abi.h" ${_ss_module}
    DEPENDS "${_ss_glue}" "${PROJECT_SOURCE_DIR}/scripts/extract-signalsmith.mjs"
    COMMENT "Extracting the Signalsmith Stretch WebAssembly module"
    VERBATIM)
add_custom_command(
    OUTPUT "${_ss_out}/sigstretch.c" "${_ss_out}/sigstretch.h"
    COMMAND ${WASM2C_PROGRAM} "${_ss_out}/sigstretch.wasm" -n ${_ss_module} -o "${_ss_out}/sigstretch.c"
    DEPENDS "${_ss_out}/sigstretch.wasm"
    COMMENT "Translating Signalsmith Stretch to C (wasm2c)"
    VERBATIM)

add_library(signalsmith_wasm STATIC
    "${_ss_out}/sigstretch.c"
    "${WASM2C_RUNTIME_DIR}/wasm-rt-impl.c"
    "${PROJECT_SOURCE_DIR}/dsp/stretch/StretchRuntime.c")
target_include_directories(signalsmith_wasm
    PUBLIC "${_ss_out}" "${PROJECT_SOURCE_DIR}/dsp/stretch"
    PRIVATE "${WASM2C_RUNTIME_DIR}")
target_compile_definitions(signalsmith_wasm PUBLIC
    WASM_RT_MEMCHECK_SIGNAL_HANDLER=0
    WASM_RT_USE_STACK_DEPTH_COUNT=0)
target_compile_definitions(signalsmith_wasm PRIVATE
    WASM_RT_TRAP_HANDLER=sv_stretch_trap)
set_source_files_properties("${WASM2C_RUNTIME_DIR}/wasm-rt-impl.c" PROPERTIES
    COMPILE_OPTIONS "-include;${PROJECT_SOURCE_DIR}/dsp/stretch/StretchRuntime.h")
# Optimise the translated library whatever the build type: it is the DSP.
# WebAssembly rounds every multiply and every add on its own; fusing them would
# change the library's output on CPUs with FMA.
target_compile_options(signalsmith_wasm PRIVATE -O3 -w -fno-strict-aliasing -ffp-contract=off)
set_target_properties(signalsmith_wasm PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
target_link_libraries(signalsmith_wasm PUBLIC m Threads::Threads)

