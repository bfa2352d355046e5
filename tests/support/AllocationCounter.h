#pragma once

#include <cstddef>

/** Counts heap allocations made by the calling thread while a scope is open.
    Link AllocationCounter.cpp only into a test program of its own: it replaces
    malloc and friends and the global operator new for the whole program. */
namespace alloc_counter
{
class Scope
{
public:
    Scope();
    ~Scope();
    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

    /** Allocations (malloc, calloc, realloc, aligned forms, operator new) seen so far. */
    size_t count() const;
};
} // namespace alloc_counter
