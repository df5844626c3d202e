// Files and folders by name. Any thread may call these; they act with the calling thread's rights
// (see UserRights).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/status.h"
#include "os/user.h"

namespace talvo::os {

// Permission bits, such as 0644.
using Mode = unsigned;

// Whether a symbolic link in the last component of a path is followed.
enum class Links { follow, noFollow };

enum class FileType { regular, folder, link, other };

// What makes a file the same file under any name.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;

  bool operator==(const FileIdentity&) const = default;
};

struct FileInfo {
  FileType type = FileType::other;
  FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // Seconds since 1970.
  Mode mode = 0;
  UserId owner = 0;
  GroupId group = 0;
  std::uint64_t links = 1;  // The names that the file has, in all folders.
};

struct FolderEntry {
  std::string name;
  FileType type = FileType::other;  // Of the entry itself, not of what a link leads to.
};

Result<FileInfo> fileInfo(const std::string& path, Links links);

// Whether something of that type is at the path.
bool hasType(const std::string& path, FileType type, Links links);

// These three follow links.
bool exists(const std::string& path);
bool isReadable(const std::string& path);
bool isWritable(const std::string& path);

// Where /proc names each open descriptor of the process. Such a name leads to what the descriptor
// holds, whatever has become of its path since.
inline constexpr std::string_view kDescriptorNames = "/proc/self/fd/";
std::string nameOfDescriptor(int descriptor);

// The absolute path without links, "." and "..".
Result<std::string> resolvePath(const std::string& path);

// The entries in the order in which the file system delivers them, without "." and "..".
Result<std::vector<FolderEntry>> listFolder(const std::string& path);

// A folder open for listing. One thread at a time.
class FolderListing {
 public:
  // The folder `name` in the folder of the descriptor `folder` (AT_FDCWD, or one opened as a path
  // only). With noFollow, a link there is refused with too_many_symbolic_link_levels.
  static Result<FolderListing> openAt(int folder, const std::string& name,
                                      Links links = Links::noFollow);

  FolderListing(FolderListing&& other) noexcept;
  FolderListing& operator=(FolderListing&& other) noexcept;
  ~FolderListing();

  // As listFolder. A type that the file system does not say is looked up without following a link.
  Result<std::vector<FolderEntry>> entries();
  // A folder among the entries, reached through this one and never through a link.
  Result<FolderListing> open(const std::string& name) const;

 private:
  explicit FolderListing(void* stream) : stream_(stream) {}

  void* stream_ = nullptr;  // The DIR of the folder.
};

// Creates one folder with exactly `mode`, or without a mode as the host's umask has it. Fails with
// file_exists when the name is taken.
Status makeFolder(const std::string& path, std::optional<Mode> mode);

// Creates the missing levels of a path in the same way. Succeeds when a folder is there afterwards.
Status makeFolders(const std::string& path, std::optional<Mode> mode);

// Brings the folder's entries to the disk, so that a name made or removed there survives a crash.
Status flushFolder(const std::string& path);
// The same for the folder `name` in the folder of the descriptor `folder`, which may be opened as a
// path only.
Status flushFolderAt(int folder, const std::string& name);

Status removeFile(const std::string& path);
Status renameFile(const std::string& from, const std::string& to);

// With noFollow, these two never reach the target of a link. Neither opens the file, so neither
// drops the locks that SQLite holds on it.
Status setMode(const std::string& path, Mode mode, Links links);
Status setOwner(const std::string& path, UserId owner, GroupId group, Links links);

// Makes "hidden", or nothing, the file's only flag. Linux has no such flags: this does nothing.
Status setHidden(const std::string& path, bool hidden);

}  // namespace talvo::os
