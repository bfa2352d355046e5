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

set(SIGNALSMITH_PACKAGE_DIR "${CMAKE_SOURCE_DIR}/node_modules/signalsmith-stretch"
    CACHE PATH "Installed signalsmith-stretch npm package (scripts/install-deps.sh)")
set(_ss_glue "${SIGNALSMITH_PACKAGE_DIR}/SignalsmithStretch.mjs")
if(NOT EXISTS "${_ss_glue}")
    message(FATAL_ERROR "signalsmith-stretch is not installed: run scripts/install-deps.sh (npm ci)")
endif()

find_path(WASM2C_RUNTIME_DIR wasm-rt-impl.c PATHS /usr/share/wabt/wasm2c REQUIRED NO_DEFAULT_PATH)

set(_ss_out "${CMAKE_BINARY_DIR}/signalsmith")
set(_ss_module sigstretch)
add_custom_command(
    OUTPUT "${_ss_out}/sigstretch.wasm" "${_ss_out}/signalsmith_abi.h"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_ss_out}"
    COMMAND ${NODE_PROGRAM} "${CMAKE_SOURCE_DIR}/scripts/extract-signalsmith.mjs"
            "${_ss_glue}" "${_ss_out}/sigstretch.wasm" "${_ss_out}/signalsmith_abi.h" ${_ss_module}
    DEPENDS "${_ss_glue}" "${CMAKE_SOURCE_DIR}/scripts/extract-signalsmith.mjs"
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
    "${CMAKE_SOURCE_DIR}/dsp/stretch/StretchRuntime.c")
target_include_directories(signalsmith_wasm
    PUBLIC "${_ss_out}" "${CMAKE_SOURCE_DIR}/dsp/stretch"
    PRIVATE "${WASM2C_RUNTIME_DIR}")
target_compile_definitions(signalsmith_wasm PUBLIC
    WASM_RT_MEMCHECK_SIGNAL_HANDLER=0
    WASM_RT_USE_STACK_DEPTH_COUNT=0)
target_compile_definitions(signalsmith_wasm PRIVATE
    WASM_RT_TRAP_HANDLER=sv_stretch_trap)
set_source_files_properties("${WASM2C_RUNTIME_DIR}/wasm-rt-impl.c" PROPERTIES
    COMPILE_OPTIONS "-include;${CMAKE_SOURCE_DIR}/dsp/stretch/StretchRuntime.h")
# Optimise the translated library whatever the build type: it is the DSP.
target_compile_options(signalsmith_wasm PRIVATE -O3 -w -fno-strict-aliasing)
set_target_properties(signalsmith_wasm PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
target_link_libraries(signalsmith_wasm PUBLIC m Threads::Threads)

