#include "tests/support/failing_allocations.h"

#include <cstdlib>
#include <new>

namespace talvo::test {

thread_local int allocationsToFailure = 0;

}  // namespace talvo::test

#ifndef __SANITIZE_ADDRESS__
[[gnu::noinline]] void* operator new(std::size_t size) {
  using talvo::test::allocationsToFailure;
  if (allocationsToFailure > 0 && --allocationsToFailure == 0) throw std::bad_alloc();
  if (void* block = std::malloc(size)) return block;
  throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
  std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
#endif
