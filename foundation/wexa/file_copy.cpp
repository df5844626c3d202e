#include "foundation/wexa/file_copy.h"

#include "os/file.h"
#include "os/path.h"

namespace talvo {
namespace {

constexpr std::size_t kChunkSize = 4096;

os::Result<os::File> openSource(const std::string& path) {
  const os::UserRights rights(os::userOwning(path));
  return os::File::open(path, os::File::Access::read);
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

  // The caller may empty the source next, so the copy has to be on the disk first. Another user may
  // have made the log sparse, as large as the file system allows: its holes stay holes.
  const bool copied = copy->truncate(0) && os::copyData(*source, *copy, kChunkSize) &&
                      copy->flush() && copy->close() && os::flushFolder(os::parentPath(to));
  if (!copied) (void)os::removeFile(to);
  return copied;
}

}  // namespace talvo
