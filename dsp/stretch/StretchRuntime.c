/*
 * Hosts the stretch module: each sv_stretch_module holds one instance plus the import context that
 * points back at it, made after a process-wide one-time init. The imports act on that instance's
 * linear memory and range-check first. Around a module call a thread claims a landing-pad slot
 * holding its jmp_buf; a trap then longjmps back to that caller, or aborts the process when the
 * thread holds no slot.
 */
#include "StretchRuntime.h"

#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

#include "sigstretch.h"
#include "signalsmith_abi.h"

/* The module's imports arrive with this pointer; it leads back to the instance
   whose memory they act on. */
struct Z_a_instance_t {
    SV_STRETCH_INSTANCE* module;
    /* Advanced by every random_get call, so each instance draws one running sequence from the
       common seed. */
    uint32_t randomState;
};

struct sv_stretch_module {
    SV_STRETCH_INSTANCE instance;
    struct Z_a_instance_t imports;
};

static pthread_once_t g_init = PTHREAD_ONCE_INIT;

static void init_runtime(void) {
    wasm_rt_init();
    SV_STRETCH_init_module();
}

void sv_stretch_init_once(void) { pthread_once(&g_init, init_runtime); }

/* ---- landing pads ------------------------------------------------------- */

enum { kGuardSlots = 64 };
static _Atomic uintptr_t g_guardOwner[kGuardSlots];
static jmp_buf* g_guardLanding[kGuardSlots];
static _Atomic uint32_t g_trapCount;

/* The low bit is forced on so a thread's tag is never 0, the value that marks a free slot. */
static uintptr_t this_thread(void) { return (uintptr_t)pthread_self() | 1u; }

int sv_stretch_guard_enter(jmp_buf* landing) {
    const uintptr_t self = this_thread();
    for (int i = 0; i < kGuardSlots; ++i) {
        uintptr_t expected = 0;
        /* Compare-and-swap from 0 claims a free slot for this thread alone; the landing is stored
           after the claim, and only the owning thread reads it. */
        if (atomic_compare_exchange_strong(&g_guardOwner[i], &expected, self)) {
            g_guardLanding[i] = landing;
            return i;
        }
    }
    return -1;
}

void sv_stretch_guard_leave(int slot) {
    if (slot >= 0 && slot < kGuardSlots) {
        g_guardLanding[slot] = NULL;
        atomic_store(&g_guardOwner[slot], 0);
    }
}

void sv_stretch_trap(wasm_rt_trap_t code) {
    (void)code;
    atomic_fetch_add(&g_trapCount, 1u);
    const uintptr_t self = this_thread();
    for (int i = 0; i < kGuardSlots; ++i) {
        if (atomic_load(&g_guardOwner[i]) == self && g_guardLanding[i] != NULL)
            longjmp(*g_guardLanding[i], 1);
    }
    abort();
}

uint32_t sv_stretch_trap_count(void) { return atomic_load(&g_trapCount); }

/* ---- instances ---------------------------------------------------------- */

sv_stretch_module* sv_stretch_module_create(void) {
    sv_stretch_init_once();
    sv_stretch_module* m = (sv_stretch_module*)calloc(1, sizeof(sv_stretch_module));
    if (m == NULL)
        return NULL;
    m->imports.module = &m->instance;
    m->imports.randomState = 0x9E3779B9u;

    jmp_buf landing;
    const int slot = sv_stretch_guard_enter(&landing);
    /* setjmp returns non-zero only when a trap during instantiation or the constructors longjmps
       here; the slot is released and the allocation freed before returning null. */
    if (setjmp(landing) != 0) {
        sv_stretch_guard_leave(slot);
        free(m);
        return NULL;
    }
    SV_STRETCH_instantiate(&m->instance, &m->imports);
    SV_STRETCH_call_ctors(&m->instance);
    sv_stretch_guard_leave(slot);
    return m;
}

void sv_stretch_module_destroy(sv_stretch_module* m) {
    if (m == NULL)
        return;
    SV_STRETCH_free(&m->instance);
    free(m);
}

struct Z_sigstretch_instance_t* sv_stretch_module_instance(sv_stretch_module* m) {
    return m != NULL ? &m->instance : NULL;
}

uint8_t* sv_stretch_module_memory(sv_stretch_module* m, uint32_t* sizeInBytes) {
    wasm_rt_memory_t* mem = &m->instance.SV_STRETCH_memory_field;
    if (sizeInBytes != NULL)
        *sizeInBytes = (uint32_t)mem->size;
    return mem->data;
}

/* ---- the module's imports ----------------------------------------------- */

static int in_bounds(const wasm_rt_memory_t* mem, uint32_t offset, uint32_t length) {
    /* Summed in 64 bits so the end cannot wrap: offset 0xFFFFFFF0 with length 0x20 gives
       0x100000010, out of bounds, not 0x10. */
    return (uint64_t)offset + length <= mem->size;
}

/* random_get(buffer, length): only seeds the library's noise; a fixed
   generator keeps renders repeatable. */
u32 SV_STRETCH_IMPORT_random_get(struct Z_a_instance_t* env, u32 offset, u32 length) {
    wasm_rt_memory_t* mem = &env->module->SV_STRETCH_memory_field;
    if (!in_bounds(mem, offset, length))
        return 28; /* EINVAL */
    uint32_t x = env->randomState;
    for (u32 i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        mem->data[offset + i] = (uint8_t)(x >> 24);
    }
    env->randomState = x;
    return 0;
}

/* emscripten_resize_heap(requestedBytes): grow the linear memory. */
u32 SV_STRETCH_IMPORT_emscripten_resize_heap(struct Z_a_instance_t* env, u32 requestedBytes) {
    wasm_rt_memory_t* mem = &env->module->SV_STRETCH_memory_field;
    const uint64_t pageSize = 65536;
    /* Rounds up to whole 64 KiB pages: 100000 bytes asks for 2 pages. Having that many already
       counts as success (1); more than max_pages fails (0). */
    const uint64_t wantedPages = ((uint64_t)requestedBytes + pageSize - 1) / pageSize;
    if (wantedPages <= mem->pages)
        return 1;
    if (wantedPages > mem->max_pages)
        return 0;
    /* wasm_rt_grow_memory returns the old page count, or (uint32_t)-1 on failure; growing changes
       the base and size that sv_stretch_module_memory reports. */
    return wasm_rt_grow_memory(mem, (uint32_t)(wantedPages - mem->pages)) != (uint32_t)-1;
}

/* emscripten_memcpy_js(dest, src, count): memmove inside linear memory. */
void SV_STRETCH_IMPORT_emscripten_memcpy_js(struct Z_a_instance_t* env, u32 dest, u32 src, u32 count) {
    wasm_rt_memory_t* mem = &env->module->SV_STRETCH_memory_field;
    if (!in_bounds(mem, dest, count) || !in_bounds(mem, src, count))
        wasm_rt_trap(WASM_RT_TRAP_OOB);
    memmove(mem->data + dest, mem->data + src, count);
}

void SV_STRETCH_IMPORT_abort_js(struct Z_a_instance_t* env) {
    (void)env;
    wasm_rt_trap(WASM_RT_TRAP_UNREACHABLE);
}
