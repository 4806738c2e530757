#pragma once
#include <cstddef>

namespace shiftrace::testing {

// Counts heap allocations made on this thread while a scope is alive. The test binary replaces the global
// operator new once (support/alloc_counter.cpp); every test shares this one counter.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    std::size_t Count() const;

private:
    std::size_t start_;
};

}  // namespace shiftrace::testing
