#include "os/file_replacement.h"

#include <sys/random.h>

#include <cstdint>
#include <utility>

#include "os/path.h"
#include "os/posix.h"

namespace talvo::os {
namespace {

constexpr std::string_view kTemporaryPrefix = ".~";

}  // namespace

Result<FileReplacement> FileReplacement::begin(std::string path, std::optional<Mode> mode) {
  // A name that cannot be guessed cannot be taken beforehand by somebody who shares the folder.
  std::uint64_t random = 0;
  if (uninterrupted([&] { return ::getrandom(&random, sizeof random, 0); }) < 0) {
    return Status::lastError();
  }
  std::string temporaryPath =
      parentPath(path) + '/' + std::string(kTemporaryPrefix) + std::to_string(random);

  auto file = File::create(temporaryPath, File::Access::write, mode);
  if (!file) return file.status();
  // Nothing may allocate before the file has its owner, or a failure would leave it behind.
  return FileReplacement(std::move(*file), std::move(temporaryPath), std::move(path));
}

bool FileReplacement::isTemporaryName(std::string_view name) {
  return name.starts_with(kTemporaryPrefix);
}

FileReplacement::FileReplacement(File file, std::string temporaryPath, std::string path)
    : file_(std::move(file)), temporaryPath_(std::move(temporaryPath)), path_(std::move(path)) {}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : file_(std::move(other.file_)),
      temporaryPath_(std::exchange(other.temporaryPath_, {})),
      path_(std::move(other.path_)) {}

FileReplacement::~FileReplacement() {
  if (!temporaryPath_.empty()) (void)removeFile(temporaryPath_);
}

Status FileReplacement::commit() {
  if (const Status flushed = file_.flush(); !flushed) return flushed;
  if (const Status closed = file_.close(); !closed) return closed;
  if (const Status renamed = renameFile(temporaryPath_, path_); !renamed) return renamed;
  temporaryPath_.clear();
  return flushFolder(parentPath(path_));
}

}  // namespace talvo::os
