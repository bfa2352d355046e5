/*
 * Replaces the C allocation functions and every global operator new and delete, so each allocation
 * first passes through note() and then goes to the glibc __libc_* entry points. A Scope zeroes the
 * calling thread's counter and arms it. While it is armed, each malloc, calloc, realloc, memalign,
 * aligned_alloc, posix_memalign or operator new call adds one; free and delete never count. The
 * flag and counter are thread_local, so allocations made on other threads never show.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
thread_local bool armed = false;
thread_local size_t allocations = 0;

inline void note()
{
    if (armed)
        ++allocations;
}
} // namespace

namespace alloc_counter
{
// Opening a scope resets the shared counter, and any scope's destructor disarms counting for the
// thread, including for an outer scope that is still open.
Scope::Scope() { allocations = 0; armed = true; }
Scope::~Scope() { armed = false; }
size_t Scope::count() const { return allocations; }
} // namespace alloc_counter

extern "C"
{
void* malloc (size_t n) { note(); return __libc_malloc (n); }
void* calloc (size_t a, size_t b) { note(); return __libc_calloc (a, b); }
// Counts once per call, whether the block grows, shrinks or p is null.
void* realloc (void* p, size_t n) { note(); return __libc_realloc (p, n); }
void free (void* p) { __libc_free (p); }
void* memalign (size_t a, size_t n) { note(); return __libc_memalign (a, n); }
// Takes the same memalign entry as memalign itself.
void* aligned_alloc (size_t a, size_t n) { note(); return __libc_memalign (a, n); }
int posix_memalign (void** out, size_t a, size_t n)
{
    note();
    void* p = __libc_memalign (a, n);
    // On failure *out is left untouched and ENOMEM is returned.
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}

// A zero-size request asks for one byte, so new still returns a usable pointer; only a null result
// from malloc throws.
void* operator new (size_t n) { note(); if (void* p = __libc_malloc (n ? n : 1)) return p; throw std::bad_alloc(); }
void* operator new[] (size_t n) { note(); if (void* p = __libc_malloc (n ? n : 1)) return p; throw std::bad_alloc(); }
void* operator new (size_t n, const std::nothrow_t&) noexcept { note(); return __libc_malloc (n ? n : 1); }
void* operator new[] (size_t n, const std::nothrow_t&) noexcept { note(); return __libc_malloc (n ? n : 1); }
void* operator new (size_t n, std::align_val_t a) { note(); if (void* p = __libc_memalign ((size_t) a, n ? n : 1)) return p; throw std::bad_alloc(); }
void* operator new[] (size_t n, std::align_val_t a) { note(); if (void* p = __libc_memalign ((size_t) a, n ? n : 1)) return p; throw std::bad_alloc(); }
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
