#include <gtest/gtest.h>

#include <cstdint>

#include "talvo/foundation.h"
#include "tests/foundation/nq/describe.h"

// AddressSanitizer otherwise ends the process where the allocator would answer null.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace talvo::test {
namespace {

constexpr std::size_t kTooMuch = PTRDIFF_MAX;

TEST(Allocation, FailsWithNullOrWithAnException) {
  char* text = nq_strcpy(static_cast<char*>(nq_sure_realloc(nullptr, 5)), "kept");
  EXPECT_EQ(nq_alloc(kTooMuch), nullptr);
  EXPECT_EQ(nq_realloc(text, kTooMuch), nullptr);
  EXPECT_EQ(thrownBy([] { nq_sure_alloc(kTooMuch); }), "Simple 0x10000002 NQ_MemImpl:90");
  EXPECT_EQ(thrownBy([&] { nq_sure_realloc(text, kTooMuch); }), "Simple 0x10000002 NQ_MemImpl:97");
  EXPECT_STREQ(text, "kept");
  EXPECT_EQ(nq_strlen(text), 4u);
  nq_free(text);
}

TEST(Allocation, ASizeOfZeroIsNoFailure) {
  void* block = nq_sure_realloc(nq_sure_alloc(0), 0);
  EXPECT_NE(block, nullptr);
  nq_free(block);
}

TEST(Allocation, ServesTheObjectsOfDerivedClasses) {
  struct Vast : CBase {
    char bytes[std::size_t{1} << 60];
  };
  EXPECT_EQ(thrownBy([] { delete new Vast; }), "Simple 0x10000002 NQ_MemImpl:90");
}

}  // namespace
}  // namespace talvo::test
