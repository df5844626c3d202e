#include "foundation/wexa/file_copy.h"

#include "os/user.h"
#include "os/write_access.h"

namespace talvo {
namespace {

constexpr std::size_t kChunkSize = 4096;
constexpr os::Mode kPermissions = 0777;

os::Result<os::File> openSource(const std::string& path) {
  const os::UserRights rights(os::userOwning(path));
  const os::OwnRightsTrusted trusted;
  const auto name = os::HeldName::reach(path, os::Links::noFollow);
  if (!name) return name.status();
  return name->open(os::File::Access::read);
}

// A copy of a file that only some may read would otherwise be there for everybody whom the umask
// lets in.
void keepNoMoreOpenThan(const os::FileInfo& source, os::File& copy) {
  const auto made = copy.info();
  if (!made) return;
  const os::Mode mode = made->mode & source.mode & kPermissions;
  if (mode != (made->mode & kPermissions)) (void)copy.setMode(mode);
}

}  // namespace

bool copyLogFile(os::File& source, const os::HeldName& to, IfTaken ifTaken) {
  const auto from = source.info();
  if (!from) return false;
  const auto there = to.info();
  // Copying a file onto itself would empty it first.
  if (there && there->identity == from->identity) return false;
  const bool makes = !there || ifTaken == IfTaken::fail;
  auto copy =
      makes ? to.create(os::File::Access::write, std::nullopt) : to.open(os::File::Access::write);
  if (!copy) return false;
  const auto written = copy->info();
  if (!written) return false;
  if (makes) keepNoMoreOpenThan(*from, *copy);

  // The caller may empty the source next, so the copy has to be on the disk first. Another user may
  // have made the log sparse, as large as the file system allows: its holes stay holes.
  const bool copied = copy->truncate(0) && os::copyData(source, *copy, kChunkSize) &&
                      copy->flush() && copy->close() && to.flushFolder();
  if (!copied) (void)to.removeIf(written->identity);
  return copied;
}

bool copyLogFile(const std::string& from, const std::string& to, IfTaken ifTaken) {
  auto source = openSource(from);
  if (!source) return false;
  const os::UserRights rights(os::userOwning(to));
  const os::OwnRightsTrusted trusted;
  const auto name = os::HeldName::reach(to, os::Links::noFollow);
  return name && copyLogFile(*source, *name, ifTaken);
}

}  // namespace talvo
