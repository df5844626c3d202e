#include "os/file_replacement.h"

#include <sys/random.h>

#include <cstdint>
#include <utility>

#include "os/posix.h"

namespace talvo::os {
namespace {

constexpr std::string_view kTemporaryPrefix = ".~";

}  // namespace

Result<FileReplacement> FileReplacement::begin(const std::string& path, std::optional<Mode> mode) {
  auto target = HeldName::reach(path, Links::noFollow);
  if (!target) return target.status();
  // A name that cannot be guessed cannot be taken beforehand by somebody who shares the folder.
  std::uint64_t random = 0;
  if (uninterrupted([&] { return ::getrandom(&random, sizeof random, 0); }) < 0) {
    return Status::lastError();
  }
  auto temporary = target->sibling(std::string(kTemporaryPrefix) + std::to_string(random));
  if (!temporary) return temporary.status();

  auto file = temporary->create(File::Access::write, mode);
  if (!file) return file.status();
  // Nothing may allocate before the file has its owner, or a failure would leave it behind.
  const auto made = file->info();
  FileReplacement replacement(std::move(*file), std::move(*temporary),
                              made ? made->identity : FileIdentity{}, std::move(*target));
  if (!made) return made.status();
  return replacement;
}

bool FileReplacement::isTemporaryName(std::string_view name) {
  return name.starts_with(kTemporaryPrefix);
}

FileReplacement::FileReplacement(File file, HeldName temporary, FileIdentity made, HeldName target)
    : file_(std::move(file)),
      temporary_(std::move(temporary)),
      made_(made),
      target_(std::move(target)) {}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : file_(std::move(other.file_)),
      temporary_(std::move(other.temporary_)),
      made_(other.made_),
      pending_(std::exchange(other.pending_, false)),
      target_(std::move(other.target_)) {}

FileReplacement::~FileReplacement() {
  // Only the file that was made: another may have taken the name since.
  if (pending_) (void)temporary_.removeIf(made_);
}

Status FileReplacement::commit() {
  if (const Status flushed = file_.flush(); !flushed) return flushed;
  if (const Status closed = file_.close(); !closed) return closed;
  if (const Status renamed = target_.renameFrom(temporary_); !renamed) return renamed;
  pending_ = false;
  return target_.flushFolder();
}

}  // namespace talvo::os
