#include "os/alias.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "os/file_system.h"
#include "os/path.h"

namespace talvo::os {
namespace {

// A record is this mark, whose last byte is the version, then three little-endian numbers (the
// file's number, its birth and the length of its path), and then the path.
constexpr std::string_view kMark = "TLVA\x01";
constexpr std::size_t kNumberSize = 8;
constexpr std::size_t kHeaderSize = kMark.size() + 3 * kNumberSize;

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

// Unlike FileIdentity, this lasts: device numbers change with a restart, and the number of a
// deleted file soon goes to a new one, which only its birth tells apart.
struct LastingIdentity {
  std::uint64_t number = 0;
  std::uint64_t birth = 0;  // Nanoseconds since 1970, or 0 where the file system keeps none.

  bool operator==(const LastingIdentity&) const = default;
};

struct Alias {
  LastingIdentity identity;
  std::string path;
};

Result<LastingIdentity> identityOf(const std::string& path) {
  struct statx record {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &record) != 0) {
    return Status::lastError();
  }
  LastingIdentity identity{.number = record.stx_ino};
  if ((record.stx_mask & STATX_BTIME) != 0) {
    identity.birth = record.stx_btime.tv_sec * kNanosecondsPerSecond + record.stx_btime.tv_nsec;
  }
  return identity;
}

bool isAt(const LastingIdentity& identity, const std::string& path) {
  const auto found = identityOf(path);
  return found && *found == identity;
}

std::optional<std::string> findIn(const std::string& folder, const LastingIdentity& identity) {
  const auto entries = listFolder(folder);
  if (!entries) return std::nullopt;
  const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
  for (const FolderEntry& entry : *entries) {
    if (std::string path = prefix + entry.name; isAt(identity, path)) return path;
  }
  return std::nullopt;
}

void appendNumber(std::uint64_t number, std::string& record) {
  for (std::size_t i = 0; i < kNumberSize; ++i) record += static_cast<char>(number >> (8 * i));
}

std::uint64_t takeNumber(std::string_view& record) {
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < kNumberSize; ++i) {
    number |= std::uint64_t{static_cast<unsigned char>(record[i])} << (8 * i);
  }
  record.remove_prefix(kNumberSize);
  return number;
}

std::optional<Alias> parse(std::string_view record) {
  if (record.size() < kHeaderSize || !record.starts_with(kMark)) return std::nullopt;
  record.remove_prefix(kMark.size());
  const LastingIdentity identity{.number = takeNumber(record), .birth = takeNumber(record)};
  const std::uint64_t length = takeNumber(record);
  if (length != record.size() || !record.starts_with('/') ||
      record.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return Alias{identity, std::string(record)};
}

}  // namespace

Result<std::string> makeAlias(const std::string& path) {
  const auto resolved = resolvePath(path);
  if (!resolved) return resolved.status();
  const auto identity = identityOf(*resolved);
  if (!identity) return identity.status();

  std::string record(kMark);
  appendNumber(identity->number, record);
  appendNumber(identity->birth, record);
  appendNumber(resolved->size(), record);
  return record + *resolved;
}

Result<std::string> resolveAlias(std::string_view record) {
  const auto alias = parse(record);
  if (!alias) return Status(std::errc::invalid_argument);
  if (isAt(alias->identity, alias->path)) return alias->path;
  if (const auto renamed = findIn(parentPath(alias->path), alias->identity)) return *renamed;

  const auto successor = fileInfo(alias->path, Links::noFollow);
  if (successor && successor->type != FileType::link) return alias->path;
  return Status(std::errc::no_such_file_or_directory);
}

}  // namespace talvo::os
