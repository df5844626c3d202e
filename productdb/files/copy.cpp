#include <algorithm>
#include <optional>
#include <utility>

#include "os/file.h"
#include "os/held_name.h"
#include "productdb/files/modes.h"
#include "productdb/files/out_of_memory.h"
#include "talvo/productdb/files.h"

namespace talvo::productdb {
namespace {

using os::File;

constexpr std::size_t kChunkSize = 16384;

// While it is being written, a new copy is open to nobody whom the source is closed to, and only
// its owner can write it.
constexpr os::Mode kInheritedModeBits = 0755;

// The file that a name leads to, also through a link of our own.
os::Result<File> openExisting(const std::string& path, File::Access access) {
  const auto name = os::HeldName::reach(path, os::Links::follow);
  if (!name) return name.status();
  return name->open(access);
}

class FileCopy {
 public:
  // Opens both files and empties the destination. Empty when nothing has been written to it.
  static std::optional<FileCopy> begin(const std::string& source, const std::string& destination) {
    auto from = openExisting(source, File::Access::read);
    if (!from) return std::nullopt;
    const auto original = from->info();
    if (!original) return std::nullopt;

    // A new file is made at the name itself, never through a link.
    auto name = os::HeldName::reach(destination, os::Links::noFollow);
    if (!name) return std::nullopt;
    const auto found = name->info();
    const bool isLink = found && found->type == os::FileType::link;
    auto to =
        isLink ? openExisting(destination, File::Access::write) : name->open(File::Access::write);
    if (to.status().is(std::errc::no_such_file_or_directory) && !found) {
      to = name->create(File::Access::write, original->mode & kInheritedModeBits);
    }
    if (!to) return std::nullopt;
    const auto target = to->info();
    if (!target || target->identity == original->identity || !to->truncate(0)) return std::nullopt;
    // What a failure removes: the entry that was found, or else the new file.
    const os::FileIdentity entry = found ? found->identity : target->identity;
    return FileCopy(std::move(*from), std::move(*to), original->size, std::move(*name), entry);
  }

  // A sparse source, which may claim more than the disk holds, is copied with its holes.
  int run(TarniProgressCallback progress) {
    bool cancelled = false;
    const os::Status copied = os::copyData(from_, to_, kChunkSize, [&] {
      cancelled = progress != nullptr && progress(percentage()) != 0;
      return !cancelled;
    });
    if (cancelled) return tarniCopyCancelled;
    return copied ? finish() : tarniCopyFailed;
  }

  // Removes the destination's name, while it is still the one that the copy found or made.
  void remove() {
    (void)to_.close();
    (void)destination_.removeIf(entry_);
  }

 private:
  FileCopy(File from, File to, std::uint64_t size, os::HeldName destination, os::FileIdentity entry)
      : from_(std::move(from)),
        to_(std::move(to)),
        size_(size),
        destination_(std::move(destination)),
        entry_(entry) {}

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
  // Held from the start, so that a folder swapped meanwhile cannot turn the removal elsewhere.
  os::HeldName destination_;
  os::FileIdentity entry_;
};

// Half a copy is of no use, and one that failed for want of room would keep the disk full: what
// does not end as a whole copy is removed, also where memory ran out on the way.
int copyFile(const std::string& source, const std::string& destination,
             TarniProgressCallback progress) {
  std::optional<FileCopy> copy;
  const int outcome = ifOutOfMemory(tarniCopyFailed, [&] {
    copy = FileCopy::begin(source, destination);
    return copy ? copy->run(progress) : tarniCopyFailed;
  });
  if (copy && outcome != tarniCopyDone) copy->remove();
  return outcome;
}

}  // namespace
}  // namespace talvo::productdb

using namespace talvo::productdb;

bool tarniCopyDatabaseFile(const std::string& source, const std::string& destination) {
  return copyFile(source, destination, nullptr) == tarniCopyDone;
}

int tarniCopyFileWithProgress(const std::string& source, const std::string& destination,
                              TarniProgressCallback progress) {
  return copyFile(source, destination, progress);
}
