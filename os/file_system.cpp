#include "os/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "os/path.h"
#include "os/posix.h"

namespace talvo::os {
namespace {

constexpr Mode kOpenFolderMode = 0777;

int linkFlag(Links links) {
  return links == Links::follow ? 0 : AT_SYMLINK_NOFOLLOW;
}

FileType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::regular;
  if (S_ISDIR(mode)) return FileType::folder;
  return S_ISLNK(mode) ? FileType::link : FileType::other;
}

FileType typeOf(const dirent& entry, int folder) {
  if (entry.d_type != DT_UNKNOWN) return typeOf(DTTOIF(entry.d_type));
  struct stat record {};
  if (::fstatat(folder, entry.d_name, &record, AT_SYMLINK_NOFOLLOW) != 0) return FileType::other;
  return typeOf(record.st_mode);
}

DIR* streamOf(void* stream) {
  return static_cast<DIR*>(stream);
}

// Plain access() would ask for the real user, not for the rights that an open would use.
bool mayAccess(const std::string& path, int how) {
  return ::faccessat(AT_FDCWD, path.c_str(), how, AT_EACCESS) == 0;
}

}  // namespace

FileInfo toFileInfo(const struct stat& record) {
  return {.type = typeOf(record.st_mode),
          .identity = {record.st_dev, record.st_ino},
          .size = static_cast<std::uint64_t>(record.st_size),
          .modified = record.st_mtime,
          .mode = record.st_mode & ALLPERMS,
          .owner = record.st_uid,
          .group = record.st_gid,
          .links = static_cast<std::uint64_t>(record.st_nlink)};
}

Result<FileInfo> fileInfo(const std::string& path, Links links) {
  struct stat record {};
  if (::fstatat(AT_FDCWD, path.c_str(), &record, linkFlag(links)) != 0) return Status::lastError();
  return toFileInfo(record);
}

bool hasType(const std::string& path, FileType type, Links links) {
  const auto info = fileInfo(path, links);
  return info && info->type == type;
}

std::string nameOfDescriptor(int descriptor) {
  return std::string(kDescriptorNames) + std::to_string(descriptor);
}

bool exists(const std::string& path) {
  return mayAccess(path, F_OK);
}

bool isReadable(const std::string& path) {
  return mayAccess(path, R_OK);
}

bool isWritable(const std::string& path) {
  return mayAccess(path, W_OK);
}

Result<std::string> resolvePath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return Status::lastError();
  return std::string(resolved);
}

Result<std::vector<FolderEntry>> listFolder(const std::string& path) {
  // The host named the path, so a link there is followed as ever.
  auto listing = FolderListing::openAt(AT_FDCWD, path, Links::follow);
  if (!listing) return listing.status();
  return listing->entries();
}

Result<FolderListing> FolderListing::openAt(int folder, const std::string& name, Links links) {
  const int flags =
      O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (links == Links::follow ? 0 : O_NOFOLLOW);
  const int opened = uninterrupted([&] { return ::openat(folder, name.c_str(), flags); });
  if (opened < 0) {
    // O_NOFOLLOW and O_DIRECTORY together say ENOTDIR for a link.
    if (errno == ENOTDIR && links == Links::noFollow) {
      struct stat record {};
      if (::fstatat(folder, name.c_str(), &record, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(record.st_mode)) {
        return Status(std::errc::too_many_symbolic_link_levels);
      }
      errno = ENOTDIR;
    }
    return Status::lastError();
  }
  DIR* stream = ::fdopendir(opened);
  if (stream == nullptr) {
    const Status failed = Status::lastError();
    ::close(opened);
    return failed;
  }
  return FolderListing(stream);
}

FolderListing::FolderListing(FolderListing&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)) {}

FolderListing& FolderListing::operator=(FolderListing&& other) noexcept {
  std::swap(stream_, other.stream_);
  return *this;
}

FolderListing::~FolderListing() {
  if (stream_ != nullptr) ::closedir(streamOf(stream_));
}

Result<std::vector<FolderEntry>> FolderListing::entries() {
  DIR* folder = streamOf(stream_);
  std::vector<FolderEntry> entries;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      entries.push_back({std::string(name), typeOf(*entry, ::dirfd(folder))});
    }
  }
  if (errno != 0) return Status::lastError();
  return entries;
}

Result<FolderListing> FolderListing::open(const std::string& name) const {
  return openAt(::dirfd(streamOf(stream_)), name);
}

Status makeFolder(const std::string& path, std::optional<Mode> mode) {
  if (::mkdir(path.c_str(), mode.value_or(kOpenFolderMode)) != 0) return Status::lastError();
  // The folder is there, which is what was asked; some file systems keep no modes.
  if (mode) (void)setMode(path, *mode, Links::noFollow);
  return {};
}

Status makeFolders(const std::string& path, std::optional<Mode> mode) {
  Status made = makeFolder(path, mode);
  if (made.is(std::errc::no_such_file_or_directory)) {
    const std::string parent = parentPath(path);
    if (parent == path) return made;
    if (const Status madeParent = makeFolders(parent, mode); !madeParent) return madeParent;
    made = makeFolder(path, mode);
  }
  return made || hasType(path, FileType::folder, Links::follow) ? Status() : made;
}

Status flushFolder(const std::string& path) {
  return flushFolderAt(AT_FDCWD, path);
}

Status flushFolderAt(int folder, const std::string& name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
  const int opened = uninterrupted([&] { return ::openat(folder, name.c_str(), kFlags); });
  const Status flushed =
      Status::of(opened < 0 ? -1 : uninterrupted([&] { return ::fsync(opened); }));
  if (opened >= 0) ::close(opened);
  // A folder that may be written but not read, and some file systems, offer no way to flush.
  const bool impossible =
      flushed.is(std::errc::permission_denied) || flushed.is(std::errc::invalid_argument);
  return impossible ? Status() : flushed;
}

Status removeFile(const std::string& path) {
  return Status::of(::unlink(path.c_str()));
}

Status renameFile(const std::string& from, const std::string& to) {
  return Status::of(std::rename(from.c_str(), to.c_str()));
}

Status setMode(const std::string& path, Mode mode, Links links) {
  return Status::of(::fchmodat(AT_FDCWD, path.c_str(), mode, linkFlag(links)));
}

Status setOwner(const std::string& path, UserId owner, GroupId group, Links links) {
  return Status::of(::fchownat(AT_FDCWD, path.c_str(), owner, group, linkFlag(links)));
}

Status setHidden(const std::string& /*path*/, bool /*hidden*/) {
  return {};
}

}  // namespace talvo::os
