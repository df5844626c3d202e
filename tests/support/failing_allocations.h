// A test program that links this has operator new fail on purpose, to show what each call answers
// when memory runs out. The sanitizer's allocator stands in for ours, so there nothing fails.
#pragma once

namespace talvo::test {

// Counts the calling thread's allocations down to the one that fails; while it is 0, none does.
extern thread_local int allocationsToFailure;

}  // namespace talvo::test
