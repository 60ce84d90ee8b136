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
// Every other form goes through the same malloc and free, so that no allocation made by one form
// is released by another (the sanitizer reports such a mismatch).
void *operator new(size_t size, const std::nothrow_t &) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void *operator new[](size_t size) { return ::operator new(size); }
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
