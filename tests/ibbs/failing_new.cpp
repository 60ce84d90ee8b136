#include "tests/ibbs/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> failingSize{0};
} // namespace

namespace gp::testing {
void failAllocationsOf(size_t size) { failingSize = size; }
} // namespace gp::testing

void *operator new(size_t size) {
  if (size != 0 && size == failingSize.load())
    throw std::bad_alloc();
  if (void *p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
