/* The C side of the Signalsmith Stretch runtime: one WebAssembly instance per
   stretcher, the imports the module needs, and a trap path that returns to the
   caller of the trapping stretcher instead of ending the host process. */
#pragma once

#include <setjmp.h>
#include <stdint.h>

#include "wasm-rt.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sv_stretch_module sv_stretch_module;

/* Initialises the runtime and the module's tables once per process (thread-safe). */
void sv_stretch_init_once(void);

/* A new module instance with its own memory, constructors run; null when the
   memory cannot be had. */
sv_stretch_module* sv_stretch_module_create(void);
void sv_stretch_module_destroy(sv_stretch_module*);

/* The generated instance, for calling the module's exports. */
struct Z_sigstretch_instance_t* sv_stretch_module_instance(sv_stretch_module*);

/* Base and size of the module's linear memory; both change when it grows. */
uint8_t* sv_stretch_module_memory(sv_stretch_module*, uint32_t* sizeInBytes);

/* Landing pads. A caller registers a jmp_buf for the current thread around a
   call into the module; a trap on that thread then longjmps there. Returns a
   slot to pass to sv_stretch_guard_leave, or -1 when all slots are taken (the
   call then runs unguarded and a trap aborts). Lock-free, no allocation. */
int sv_stretch_guard_enter(jmp_buf* landing);
void sv_stretch_guard_leave(int slot);

/* The runtime's trap handler (WASM_RT_TRAP_HANDLER). */
void sv_stretch_trap(wasm_rt_trap_t code);

/* Number of traps taken since the process started (for tests). */
uint32_t sv_stretch_trap_count(void);

#ifdef __cplusplus
}
#endif
