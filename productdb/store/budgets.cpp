/*
 * Keeps the current budgets in three atomics that start out as kSharedFileBudgets, so that any
 * thread may read or set them without a lock.
 */
#include "productdb/store/budgets.h"

#include <atomic>

namespace talvo::productdb {
namespace {

std::atomic<std::int64_t> gathered{kSharedFileBudgets.gathered};
std::atomic<std::int64_t> kept{kSharedFileBudgets.kept};
std::atomic<std::int64_t> largestFile{kSharedFileBudgets.largestFile};

}  // namespace

// The three loads are separate, so a call that overlaps setSharedFileBudgets may return old and
// new values mixed.
SharedFileBudgets sharedFileBudgets() {
  return {gathered.load(std::memory_order_relaxed), kept.load(std::memory_order_relaxed),
          largestFile.load(std::memory_order_relaxed)};
}

void setSharedFileBudgets(const SharedFileBudgets& budgets) {
  gathered.store(budgets.gathered, std::memory_order_relaxed);
  kept.store(budgets.kept, std::memory_order_relaxed);
  largestFile.store(budgets.largestFile, std::memory_order_relaxed);
}

}  // namespace talvo::productdb
