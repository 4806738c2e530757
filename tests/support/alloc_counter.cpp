/*
 * Replaces the global operator new and delete with malloc and free, counting a thread's
 * allocations while at least one AllocationCounter lives on it.
 */
#include "tests/support/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t t_allocations = 0;
thread_local int t_depth = 0;
}  // namespace

void* operator new(std::size_t n) {
    if (t_depth > 0) ++t_allocations;
    // malloc(0) may return null, which would pass for exhausted memory, so size zero asks for one
    // byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (t_depth > 0) ++t_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace shiftrace::testing {
// The total is never reset, so nested scopes each subtract their own start.
AllocationCounter::AllocationCounter() : start_(t_allocations) { ++t_depth; }
AllocationCounter::~AllocationCounter() { --t_depth; }
std::size_t AllocationCounter::Count() const { return t_allocations - start_; }
}  // namespace shiftrace::testing
