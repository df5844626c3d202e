#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "os/file.h"
#include "productdb/files/modes.h"
#include "talvo/productdb/files.h"

namespace talvo::productdb {
namespace {

using os::File;

constexpr std::size_t kChunkSize = 16384;

// While it is being written, a new copy is open to nobody whom the source is closed to, and only
// its owner can write it.
constexpr os::Mode kInheritedModeBits = 0755;

class FileCopy {
 public:
  // Opens both files and empties the destination. Empty when nothing has been written to it.
  static std::optional<FileCopy> begin(const std::string& source, const std::string& destination) {
    auto from = File::open(source, File::Access::read, os::Links::follow);
    if (!from) return std::nullopt;
    const auto original = from->info();
    if (!original) return std::nullopt;

    auto to = File::open(destination, File::Access::write, os::Links::follow);
    if (to.status().is(std::errc::no_such_file_or_directory)) {
      to =
          File::openOrCreate(destination, File::Access::write, original->mode & kInheritedModeBits);
    }
    if (!to) return std::nullopt;
    const auto target = to->info();
    if (!target || target->identity == original->identity || !to->truncate(0)) return std::nullopt;
    return FileCopy(std::move(*from), std::move(*to), original->size);
  }

  int run(TarniProgressCallback progress) {
    std::array<char, kChunkSize> chunk;
    while (true) {
      const auto count = from_.read(chunk);
      if (!count) return tarniCopyFailed;
      if (*count == 0) return finish();
      const os::Status written = to_.write({chunk.data(), *count});
      if (progress != nullptr && progress(percentage()) != 0) return tarniCopyCancelled;
      if (!written) return tarniCopyFailed;
    }
  }

 private:
  FileCopy(File from, File to, std::uint64_t size)
      : from_(std::move(from)), to_(std::move(to)), size_(size) {}

  double percentage() const {
    const auto info = to_.info();
    if (!info || info->size == 0) return 0;
    // The source may have grown since it was measured.
    const std::uint64_t whole = std::max(size_, info->size);
    return static_cast<double>(info->size) * 100.0 / static_cast<double>(whole);
  }

  int finish() {
    // The destination may belong to somebody else, which does not spoil the copy.
    (void)to_.setMode(kFileMode);
    return to_.flush() && to_.close() ? tarniCopyDone : tarniCopyFailed;
  }

  File from_;
  File to_;
  std::uint64_t size_;
};

}  // namespace
}  // namespace talvo::productdb

using namespace talvo;
using namespace talvo::productdb;

bool tarniCopyDatabaseFile(const std::string& source, const std::string& destination) {
  auto copy = FileCopy::begin(source, destination);
  return copy && copy->run(nullptr) == tarniCopyDone;
}

int tarniCopyFileWithProgress(const std::string& source, const std::string& destination,
                              TarniProgressCallback progress) {
  auto copy = FileCopy::begin(source, destination);
  if (!copy) return tarniCopyFailed;
  const int outcome = copy->run(progress);
  if (outcome != tarniCopyDone) (void)os::removeFile(destination);
  return outcome;
}
