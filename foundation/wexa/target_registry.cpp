/*
 * Lets records find their targets without a lock while others change the list. A change copies the
 * current table, edits the copy and publishes it. Outdated tables pile up until a removal, which
 * frees them after the readers have drained.
 */
#include "foundation/wexa/target_registry.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <thread>

namespace talvo {
namespace {

constexpr std::chrono::microseconds kPollInterval{100};

}  // namespace

// The span points into the published table and must not outlive this Reading.
std::span<wexa::LogTargetBase* const> TargetRegistry::Reading::targetsOf(
    std::string_view identifier) const {
  const Table& table = *registry_.current_;
  const auto entry = table.find(identifier);
  if (entry == table.end()) return {};
  return entry->second;
}

TargetRegistry::TargetRegistry() {
  // Gives readers a table from the start, so current_ is never null for them.
  publish({});
}

bool TargetRegistry::add(wexa::LogTargetBase& target) {
  const std::lock_guard lock(changing_);
  Table table = *current_;
  auto& targets = table[target.getIdentifier()];
  if (std::ranges::find(targets, &target) != targets.end()) return false;
  targets.push_back(&target);
  publish(std::move(table));
  return true;
}

TargetRegistry::Removal TargetRegistry::remove(wexa::LogTargetBase& target) {
  std::unique_lock lock(changing_);
  Table table = *current_;
  const auto entry = table.find(target.getIdentifier());
  if (entry == table.end()) return Removal::unknownIdentifier;
  if (std::erase(entry->second, &target) == 0) return Removal::notListed;

  Tables outdated;
  // Reserved before publishing, so that no allocation can fail between the two: with three tables
  // now, the three are moved out behind the new fourth.
  outdated.reserve(tables_.size());
  publish(std::move(table));
  std::move(tables_.begin(), tables_.end() - 1, std::back_inserter(outdated));
  std::erase(tables_, nullptr);
  // Other changes may go on during the wait. `outdated` is freed on return, after it.
  lock.unlock();

  waitForReaders();
  return Removal::removed;
}

void TargetRegistry::forgetReaders() {
  for (auto& readers : readers_) readers = 0;
}

void TargetRegistry::publish(Table table) {
  current_ = tables_.emplace_back(std::make_unique<const Table>(std::move(table))).get();
}

// A reader counts itself before it looks at the table. So once each side has been seen empty,
// whoever reads has the table that was published before.
void TargetRegistry::waitForReaders() {
  const std::lock_guard lock(draining_);
  for (std::size_t side = 0; side < readers_.size(); ++side) {
    // Newcomers go to the other side. Both sides are drained because a reader may have picked its
    // side just before a switch.
    side_ = 1 - side;
    while (readers_[side] > 0) std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace talvo
