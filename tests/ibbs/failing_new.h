// The test program's operator new, which can be told to fail allocations of one size: a buffer
// that cannot be had, for the error paths that handle it.
#pragma once

#include <cstddef>

namespace gp::testing {

// From now on every allocation of exactly size bytes throws std::bad_alloc; 0 ends that.
void failAllocationsOf(size_t size);

} // namespace gp::testing
