#include "foundation/wexa/file_copy.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "os/file.h"
#include "os/path.h"

namespace talvo {
namespace {

constexpr std::size_t kChunkSize = 4096;

os::Result<os::File> openSource(const std::string& path) {
  const os::UserRights rights(os::userOwning(path));
  return os::File::open(path, os::File::Access::read);
}

// Copies the bytes from the position of both files on, up to `end` or to the end of the source.
bool copyStretch(os::File& source, os::File& copy, std::uint64_t position, std::uint64_t end) {
  std::array<char, kChunkSize> chunk;
  while (position < end) {
    const std::size_t wanted = std::min<std::uint64_t>(chunk.size(), end - position);
    const auto count = source.read({chunk.data(), wanted});
    if (!count || !copy.write({chunk.data(), *count})) return false;
    if (*count < wanted) return true;
    position += wanted;
  }
  return true;
}

// Another user may have made the log sparse, as large as the file system allows: its holes stay
// holes, and take neither room nor time.
bool copyData(os::File& source, os::File& copy) {
  const auto before = source.info();
  if (!before) return false;
  for (std::uint64_t offset = 0; offset < before->size;) {
    const auto extent = source.seekData(offset);
    if (!extent) return false;
    if (!*extent) break;
    const std::uint64_t end = std::min((*extent)->end, before->size);
    if (!copy.seek((*extent)->start) || !copyStretch(source, copy, (*extent)->start, end)) {
      return false;
    }
    offset = end;
  }
  // The copy ends where the log does, also in a hole, or where it was cut meanwhile.
  const auto after = source.info();
  return after && copy.truncate(std::min(before->size, after->size));
}

}  // namespace

bool copyLogFile(const std::string& from, const std::string& to, IfTaken ifTaken) {
  auto source = openSource(from);
  if (!source) return false;

  const os::UserRights rights(os::userOwning(to));
  if (source->isStillAt(to)) return false;
  auto copy = ifTaken == IfTaken::overwrite
                  ? os::File::openOrCreate(to, os::File::Access::write, std::nullopt)
                  : os::File::create(to, os::File::Access::write, std::nullopt);
  if (!copy) return false;

  // The caller may empty the source next, so the copy has to be on the disk first.
  const bool copied = copy->truncate(0) && copyData(*source, *copy) && copy->flush() &&
                      copy->close() && os::flushFolder(os::parentPath(to));
  if (!copied) (void)os::removeFile(to);
  return copied;
}

}  // namespace talvo
