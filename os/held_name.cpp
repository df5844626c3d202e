#include "os/held_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "os/posix.h"
#include "os/write_access.h"

namespace talvo::os {
namespace {

// As many as the kernel follows in one path.
constexpr int kMostLinks = 40;

constexpr int kPathOnly = O_PATH | O_NOFOLLOW | O_CLOEXEC;

class Descriptor {
 public:
  explicit Descriptor(int number) : number_(number) {}
  Descriptor(Descriptor&& other) noexcept : number_(std::exchange(other.number_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(number_, other.number_);
    return *this;
  }
  ~Descriptor() {
    if (number_ >= 0) ::close(number_);
  }

  explicit operator bool() const { return number_ >= 0; }
  int get() const { return number_; }
  int release() { return std::exchange(number_, -1); }

 private:
  int number_;
};

// Who may change the entries of a folder: nobody but root and us; others too, but not the entries
// that root and we own (the sticky bit); or others without a limit.
enum class Guard { closed, sticky, open };

struct Level {
  Descriptor folder;
  Guard guard;
  bool trusted;  // As the folder's own entry.
};

// A link says where to go, and in a sticky folder anybody may have moved in a link of root's that
// root made in their folder. So links count only where nobody else may add an entry at all, and
// only those of root's or ours: another user's link says where they want us to go, also in a folder
// that has become ours since they made it there.
bool isTrustedIn(Guard folder, const struct stat& entry) {
  if (S_ISLNK(entry.st_mode)) return folder == Guard::closed && isOurs(entry.st_uid);
  return folder == Guard::closed || (folder == Guard::sticky && isOurs(entry.st_uid));
}

// A folder that another user could have swapped in, or moved here, guards nothing below it.
Guard guardOf(const struct stat& folder, int descriptor, bool trusted) {
  if (!trusted) return Guard::open;
  if (!othersMayChange(folder, descriptor)) return Guard::closed;
  // The sticky bit keeps our entries ours only from those who do not own the folder.
  return isOurs(folder.st_uid) && (folder.st_mode & S_ISVTX) != 0 ? Guard::sticky : Guard::open;
}

bool isClosed(const Level& folder) {
  return folder.guard == Guard::closed;
}

Result<struct stat> statusOf(int descriptor) {
  struct stat record {};
  if (::fstat(descriptor, &record) != 0) return Status::lastError();
  return record;
}

// Puts the components of the path in front of those still to walk.
void addComponents(std::string_view path, std::deque<std::string>& pending) {
  std::vector<std::string> components;
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  pending.insert(pending.begin(), components.begin(), components.end());
}

Result<std::deque<std::string>> componentsFromTheTop(const std::string& path) {
  if (path.empty()) return Status(std::errc::no_such_file_or_directory);
  std::deque<std::string> components;
  addComponents(path, components);
  if (path.front() != '/') {
    char current[PATH_MAX];
    if (::getcwd(current, sizeof current) == nullptr) return Status::lastError();
    addComponents(current, components);
  }
  return components;
}

Result<std::string> linkText(int link) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(link, "", text.data(), text.size());
  if (length < 0) return Status::lastError();
  if (length == 0) return Status(std::errc::no_such_file_or_directory);
  if (static_cast<std::size_t>(length) == text.size()) {
    return Status(std::errc::filename_too_long);
  }
  text.resize(static_cast<std::size_t>(length));
  return text;
}

Result<Level> topLevel() {
  Descriptor top(uninterrupted([] { return ::open("/", kPathOnly | O_DIRECTORY); }));
  if (!top) return Status::lastError();
  const auto found = statusOf(top.get());
  if (!found) return found.status();
  const Guard guard = guardOf(*found, top.get(), true);
  return Level{std::move(top), guard, true};
}

// Puts what the link says in front of the components still to walk; an absolute one walks from the
// top again.
Status followLink(int link, std::deque<std::string>& pending, std::vector<Level>& levels) {
  const auto target = linkText(link);
  if (!target) return target.status();
  addComponents(*target, pending);
  if (target->front() == '/') levels.erase(levels.begin() + 1, levels.end());
  return {};
}

// "." and ".." lead to folders already held; the top is its own parent.
bool movesAmongHeld(const std::string& name, std::vector<Level>& levels) {
  if (name == ".." && levels.size() > 1) levels.pop_back();
  return name == "." || name == "..";
}

// The clock of the file system's birth times, in whole seconds, since some keep no finer ones.
std::int64_t birthClock() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now.tv_sec;
}

// Whether the folder open at `descriptor` is one that this process has just made, not one that
// another user swapped in for it: ours, born since `began`, and empty. Where the file system keeps
// no birth times this cannot be told, and the answer is no.
bool isNewFolderOfOurs(int descriptor, std::int64_t began) {
  struct statx record {};
  if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &record) != 0) {
    return false;
  }
  if ((record.stx_mask & STATX_BTIME) == 0 || record.stx_btime.tv_sec < began) return false;
  if (record.stx_uid != ::geteuid() || !S_ISDIR(record.stx_mode)) return false;
  auto listing = FolderListing::openAt(descriptor, ".");
  if (!listing) return false;
  const auto entries = listing->entries();
  return entries && entries->empty();
}

}  // namespace

Result<HeldName> HeldName::reach(const std::string& path, Links links) {
  auto components = componentsFromTheTop(path);
  if (!components) return components.status();
  std::deque<std::string>& pending = *components;

  std::vector<Level> levels;
  auto top = topLevel();
  if (!top) return top.status();
  levels.push_back(std::move(*top));

  for (int followed = 0; !pending.empty();) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    if (movesAmongHeld(name, levels)) continue;
    const bool last = pending.empty();
    Level& folder = levels.back();
    // The name in the folder, with the entry found there, if any.
    const auto hold = [&](int found, bool trusted) {
      return HeldName(folder.folder.release(), std::move(name), found, trusted, !isClosed(folder));
    };

    Descriptor entry(
        uninterrupted([&] { return ::openat(folder.folder.get(), name.c_str(), kPathOnly); }));
    if (!entry) {
      // A free name is ours where nobody else may add one.
      if (last && errno == ENOENT) return hold(kNone, isClosed(folder));
      return Status::lastError();
    }
    const auto found = statusOf(entry.get());
    if (!found) return found.status();
    const bool trusted = isTrustedIn(folder.guard, *found);

    if (S_ISLNK(found->st_mode)) {
      if (last && links == Links::noFollow) return hold(entry.release(), trusted);
      if (!trusted || ++followed > kMostLinks) {
        return Status(std::errc::too_many_symbolic_link_levels);
      }
      if (const Status on = followLink(entry.get(), pending, levels); !on) return on;
      continue;
    }
    if (last) return hold(entry.release(), trusted);
    if (!S_ISDIR(found->st_mode)) return Status(std::errc::not_a_directory);
    const Guard guard = guardOf(*found, entry.get(), trusted);
    levels.push_back({std::move(entry), guard, trusted});
  }
  const bool placeIsOpen = levels.size() > 1 && !isClosed(levels[levels.size() - 2]);
  Level& held = levels.back();
  return HeldName(kNone, {}, held.folder.release(), held.trusted, placeIsOpen);
}

HeldName::HeldName(HeldName&& other) noexcept
    : folder_(std::exchange(other.folder_, kNone)),
      name_(std::move(other.name_)),
      entry_(std::exchange(other.entry_, kNone)),
      trusted_(other.trusted_),
      placeIsOpen_(other.placeIsOpen_) {}

HeldName& HeldName::operator=(HeldName&& other) noexcept {
  std::swap(folder_, other.folder_);
  std::swap(name_, other.name_);
  std::swap(entry_, other.entry_);
  std::swap(trusted_, other.trusted_);
  std::swap(placeIsOpen_, other.placeIsOpen_);
  return *this;
}

HeldName::~HeldName() {
  // Neither is more than a path, so closing them drops no lock.
  for (const int descriptor : {folder_, entry_}) {
    if (descriptor != kNone) ::close(descriptor);
  }
}

Result<FileInfo> HeldName::info() const {
  if (entry_ == kNone) return Status(std::errc::no_such_file_or_directory);
  const auto found = statusOf(entry_);
  if (!found) return found.status();
  return toFileInfo(*found);
}

Result<File> HeldName::open(File::Access access) const {
  if (folder_ == kNone) return Status(std::errc::invalid_argument);
  auto file = File::openAt(folder_, name_, access, Links::noFollow);
  if (!file || access == File::Access::read) return file;
  const auto found = statusOf(file->descriptor());
  if (!found) return found.status();
  if (const Status refused = refuseShared(*found, file->descriptor()); !refused) return refused;
  return file;
}

Result<File> HeldName::create(File::Access access, std::optional<Mode> mode) const {
  if (folder_ == kNone) return Status(std::errc::invalid_argument);
  return File::createAt(folder_, name_, access, mode, nullptr);
}

Status HeldName::makeFolder(Mode mode) const {
  if (folder_ == kNone) return Status(std::errc::file_exists);
  const std::int64_t began = birthClock();
  if (::mkdirat(folder_, name_.c_str(), mode) != 0) return Status::lastError();
  // The folder is there, which is what was asked; some file systems keep no modes. Where another
  // user may change the place, the name may stand for another folder of root's by now.
  Descriptor made(uninterrupted([&] {
    return ::openat(folder_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }));
  if (made && (!placeIsOpen_ || isNewFolderOfOurs(made.get(), began))) {
    (void)::fchmod(made.get(), mode);
  }
  return {};
}

Status HeldName::removeIf(const FileIdentity& identity) const {
  if (folder_ == kNone) return Status(std::errc::invalid_argument);
  struct stat record {};
  if (::fstatat(folder_, name_.c_str(), &record, AT_SYMLINK_NOFOLLOW) != 0) {
    return Status::lastError();
  }
  if (toFileInfo(record).identity != identity) return Status(std::errc::no_such_file_or_directory);
  return Status::of(::unlinkat(folder_, name_.c_str(), 0));
}

Result<HeldName> HeldName::sibling(std::string name) const {
  if (folder_ == kNone) return Status(std::errc::invalid_argument);
  Descriptor folder(::fcntl(folder_, F_DUPFD_CLOEXEC, 0));
  if (!folder) return Status::lastError();
  return HeldName(folder.release(), std::move(name), kNone, !placeIsOpen_, placeIsOpen_);
}

Result<HeldName> HeldName::within(std::string name) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return Status(std::errc::invalid_argument);
  }
  if (entry_ == kNone) return Status(std::errc::no_such_file_or_directory);
  const auto held = statusOf(entry_);
  if (!held) return held.status();
  if (!S_ISDIR(held->st_mode)) return Status(std::errc::not_a_directory);
  const Guard guard = guardOf(*held, entry_, trusted_);
  Descriptor folder(::fcntl(entry_, F_DUPFD_CLOEXEC, 0));
  if (!folder) return Status::lastError();
  const bool placeIsOpen = guard != Guard::closed;
  Descriptor entry(uninterrupted([&] { return ::openat(folder.get(), name.c_str(), kPathOnly); }));
  if (!entry) {
    if (errno != ENOENT) return Status::lastError();
    return HeldName(folder.release(), std::move(name), kNone, !placeIsOpen, placeIsOpen);
  }
  const auto found = statusOf(entry.get());
  if (!found) return found.status();
  return HeldName(folder.release(), std::move(name), entry.release(), isTrustedIn(guard, *found),
                  placeIsOpen);
}

int HeldName::duplicateEntry() const {
  return entry_ == kNone ? kNone : ::fcntl(entry_, F_DUPFD_CLOEXEC, 0);
}

Status HeldName::renameFrom(const HeldName& sibling) const {
  if (folder_ == kNone || sibling.folder_ == kNone) return Status(std::errc::invalid_argument);
  return Status::of(::renameat(sibling.folder_, sibling.name_.c_str(), folder_, name_.c_str()));
}

Status HeldName::flushFolder() const {
  return flushFolderAt(folder_ != kNone ? folder_ : entry_, ".");
}

Result<FolderListing> HeldName::openFolder() const {
  if (entry_ == kNone) return Status(std::errc::no_such_file_or_directory);
  return FolderListing::openAt(entry_, ".");
}

Status HeldName::refuseShared(const struct stat& found, int descriptor) const {
  if (S_ISDIR(found.st_mode) || found.st_nlink <= 1) return {};
  // Whoever may change the folder may have named the file there, and whoever may change the file
  // may have named it elsewhere (the system lets a user link what they own, or may read and
  // write). Either name may lead to a file that somebody else uses.
  if (placeIsOpen_ || othersMayChange(found, descriptor)) return Status(std::errc::too_many_links);
  return {};
}

Status HeldName::refuseLink() const {
  if (entry_ == kNone) return Status(std::errc::no_such_file_or_directory);
  const auto found = statusOf(entry_);
  if (!found) return found.status();
  if (S_ISLNK(found->st_mode)) return Status(std::errc::too_many_symbolic_link_levels);
  return refuseShared(*found, entry_);
}

Status HeldName::setMode(Mode mode) const {
  if (const Status refused = refuseLink(); !refused) return refused;
  // A descriptor that is only a path cannot be given a mode, but its name in /proc can.
  const std::string name = nameOfDescriptor(entry_);
  const Status set = Status::of(::chmod(name.c_str(), mode));
  if (set || !set.is(std::errc::no_such_file_or_directory) || !trusted_ || folder_ == kNone) {
    return set;
  }
  return Status::of(::fchmodat(folder_, name_.c_str(), mode, 0));
}

Status HeldName::setOwner(UserId owner, GroupId group) const {
  if (const Status refused = refuseLink(); !refused) return refused;
  return Status::of(::fchownat(entry_, "", owner, group, AT_EMPTY_PATH));
}

void closeEntry(int descriptor) {
  if (descriptor >= 0) ::close(descriptor);
}

}  // namespace talvo::os
