#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/fork_safe_mutex.h"
#include "talvo/foundation/log_target.h"

namespace talvo {

// The targets by identifier. Readers take no lock, so a record below the threshold never meets the
// kernel and a target may itself log. A change publishes a new table; the old ones are freed once
// their readers are gone. Any thread may call.
class TargetRegistry {
 public:
  enum class Removal { removed, notListed, unknownIdentifier };

  // While this lives, the targets that it shows stay alive.
  class Reading {
   public:
    explicit Reading(TargetRegistry& registry)
        : registry_(registry), readers_(registry.readers_[registry.side_]) {
      ++readers_;
    }
    ~Reading() { --readers_; }

    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    std::span<wexa::LogTargetBase* const> targetsOf(std::string_view identifier) const;

   private:
    const TargetRegistry& registry_;
    std::atomic<int>& readers_;
  };

  TargetRegistry();

  // False when the target is listed already.
  bool add(wexa::LogTargetBase& target);

  // After `removed`, no Reading shows the target any more.
  Removal remove(wexa::LogTargetBase& target);

  // For a forked child, where the threads that were reading do not exist.
  void forgetReaders();

 private:
  using Table = std::map<std::string, std::vector<wexa::LogTargetBase*>, std::less<>>;
  using Tables = std::vector<std::unique_ptr<const Table>>;

  void publish(Table table);
  void waitForReaders();

  os::ForkSafeMutex changing_;
  Tables tables_;  // The last is the current one.
  std::atomic<const Table*> current_;

  // New readers count themselves on one side, so that the other drains however busy the log is.
  os::ForkSafeMutex draining_;
  std::array<std::atomic<int>, 2> readers_{};
  std::atomic<std::size_t> side_ = 0;
};

}  // namespace talvo
