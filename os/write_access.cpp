#include "os/write_access.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/file.h"
#include "os/file_system.h"
#include "os/fork_safe_mutex.h"
#include "os/thread.h"

namespace talvo::os {
namespace {

constexpr const char* kUsers = "/etc/passwd";
constexpr const char* kGroups = "/etc/group";
// Names members and administrators of its own, who may take the group on without a password, and
// administrators may add members.
constexpr const char* kShadowGroups = "/etc/gshadow";
constexpr const char* kSources = "/etc/nsswitch.conf";
// Larger account files are no system's we know; their groups count as open.
constexpr std::size_t kMostAccountBytes = std::size_t{16} << 20;
constexpr const char* kAccessList = "system.posix_acl_access";

// Splits a line of an account file at its colons.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = line.find(':', start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

std::optional<std::uint32_t> numberOf(std::string_view text) {
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return number;
}

template <typename Visit>
bool forEachLine(std::string_view text, Visit visit) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    // The C library reads a line from its first character that is no blank, so a blank in front
    // of a group's name in one file does not keep it from being the group of the other file.
    line.remove_prefix(std::min(line.find_first_not_of(" \t\f\r\v"), line.size()));
    if (!line.empty() && line.front() != '#' && !visit(line)) return false;
    start = end + 1;
  }
  return true;
}

Result<std::string> readAccountFile(const char* path) {
  auto file = File::open(path, File::Access::read, Links::follow);
  if (!file) return file.status();
  const auto info = file->info();
  if (!info) return info.status();
  if (info->size > kMostAccountBytes) return Status(std::errc::file_too_large);
  auto content = file->readAll();
  if (content && content->size() > kMostAccountBytes) return Status(std::errc::file_too_large);
  return content;
}

// Whether the system asks only its own files, or the service manager, which serves the users that
// root configures, about users and groups. Anything else (a directory service, say) may put other
// users in any group without our files showing it.
bool accountsAreLocal() {
  const auto sources = readAccountFile(kSources);
  // Without the file, the C library asks the files alone.
  if (!sources) return sources.status().is(std::errc::no_such_file_or_directory);
  return forEachLine(*sources, [](std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string database(line.substr(0, colon));
    std::erase_if(database, [](char c) { return c == ' ' || c == '\t'; });
    if (database != "passwd" && database != "group" && database != "gshadow" &&
        database != "initgroups") {
      return true;
    }
    // An action such as [NOTFOUND=return] changes where the look ends, not who is asked.
    std::string words;
    int depth = 0;
    for (const char c : line.substr(colon + 1)) {
      if (c == '[') ++depth;
      if (depth == 0) words += c == '\t' ? ' ' : c;
      if (c == ']' && depth > 0) --depth;
    }
    for (std::string_view rest = words; !rest.empty();) {
      const std::size_t end = std::min(rest.find(' '), rest.size());
      const std::string_view source = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      if (!source.empty() && source != "files" && source != "systemd") return false;
    }
    return true;
  });
}

// Whether each name of a comma-separated list is one of `ours`.
bool onlyOurNames(std::string_view names, const std::vector<std::string_view>& ours) {
  while (!names.empty()) {
    const std::size_t comma = std::min(names.find(','), names.size());
    const std::string_view name = names.substr(0, comma);
    names.remove_prefix(std::min(comma + 1, names.size()));
    if (!name.empty() && std::find(ours.begin(), ours.end(), name) == ours.end()) return false;
  }
  return true;
}

// A group's password lets anybody who knows it take the group on. No hash is one character long,
// and a leading "!" or "*" locks it, so "x" (the password is in the shadow file), "*" and "!" are
// none.
bool hasPassword(std::string_view field) {
  return field.size() > 1 && field.front() != '!' && field.front() != '*';
}

// Whether the shadow group file gives the groups of these names nobody but `ours`. A missing file
// gives them nobody; one that cannot be read may give them anybody.
bool shadowGroupsOnlyOurs(const std::vector<std::string_view>& names,
                          const std::vector<std::string_view>& ours) {
  const auto shadow = readAccountFile(kShadowGroups);
  if (!shadow) return shadow.status().is(std::errc::no_such_file_or_directory);
  return forEachLine(*shadow, [&](std::string_view line) {
    const auto fields = fieldsOf(line);
    if (fields.size() < 4) return false;
    if (std::find(names.begin(), names.end(), fields[0]) == names.end()) return true;
    return !hasPassword(fields[1]) && onlyOurNames(fields[2], ours) &&
           onlyOurNames(fields[3], ours);
  });
}

bool groupIsOurs(GroupId group, UserId self) {
  if (!accountsAreLocal()) return false;
  const auto users = readAccountFile(kUsers);
  const auto groups = readAccountFile(kGroups);
  if (!users || !groups) return false;

  std::vector<std::string_view> ourNames;
  const bool primaryOnlyOurs = forEachLine(*users, [&](std::string_view line) {
    const auto fields = fieldsOf(line);
    // A line that cannot be read may stand for anybody.
    if (fields.size() < 4) return false;
    const auto user = numberOf(fields[2]);
    const auto primary = numberOf(fields[3]);
    if (!user || !primary) return false;
    const bool ours = *user == kRootUser || *user == self;
    if (ours) ourNames.push_back(fields[0]);
    return ours || *primary != group;
  });
  if (!primaryOnlyOurs) return false;

  // Several names may share the number.
  std::vector<std::string_view> groupNames;
  const bool membersOnlyOurs = forEachLine(*groups, [&](std::string_view line) {
    const auto fields = fieldsOf(line);
    if (fields.size() < 4) return false;
    const auto number = numberOf(fields[2]);
    if (!number) return false;
    if (*number != group) return true;
    groupNames.push_back(fields[0]);
    return !hasPassword(fields[1]) && onlyOurNames(fields[3], ourNames);
  });
  return membersOnlyOurs && !groupNames.empty() && shadowGroupsOnlyOurs(groupNames, ourNames);
}

// What the account files were when a verdict was reached: any change to them drops it.
struct Stamp {
  FileIdentity identity;
  std::int64_t changed = 0;
  std::uint64_t size = 0;
  bool operator==(const Stamp&) const = default;
};

std::int64_t changeTimeOf(const struct stat& record) {
  return record.st_ctim.tv_sec * 1'000'000'000 + record.st_ctim.tv_nsec;
}

std::optional<Stamp> stampOf(const char* path) {
  struct stat record {};
  if (::stat(path, &record) != 0) return {};
  return Stamp{{record.st_dev, record.st_ino},
               changeTimeOf(record),
               static_cast<std::uint64_t>(record.st_size)};
}

struct GroupVerdict {
  GroupId group;
  UserId self;
  bool ours;
};

// An entry's access list as last looked at. Setting a list changes the entry's change time, which
// nobody can set back, so the look stands while identity and change time stay.
struct ListVerdict {
  FileIdentity identity;
  std::int64_t changed = 0;
  bool listed = false;
};

using Stamps = std::array<std::optional<Stamp>, 4>;

Stamps stampsNow() {
  return {stampOf(kUsers), stampOf(kGroups), stampOf(kShadowGroups), stampOf(kSources)};
}

// The answers that walks ask again and again. Only root can change the account files, so looking
// at them at most once a second lets no other user in; it only makes root's own change of a
// group's members count a moment later. Nothing here allocates, and a forked child, which may find
// a verdict half written by a thread that it does not have, starts afresh.
class Verdicts {
 public:
  bool isOurGroup(GroupId group, UserId self) {
    refreshStamps();
    Stamps stamps;
    {
      const std::lock_guard guard(mutex_);
      forgetInAChild();
      for (std::size_t kept = 0; kept < groupCount_; ++kept) {
        const GroupVerdict& verdict = groups_[kept];
        if (verdict.group == group && verdict.self == self) return verdict.ours;
      }
      stamps = stamps_;
    }
    const bool ours = groupIsOurs(group, self);
    const std::lock_guard guard(mutex_);
    forgetInAChild();
    if (stamps == stamps_ && groupCount_ < groups_.size()) {
      groups_[groupCount_++] = {group, self, ours};
    }
    return ours;
  }

  // Keeps the answer only where `look` asks the very entry that `record` describes, not a name
  // that may lead to another meanwhile.
  template <typename Look>
  bool hasAccessList(const struct stat& record, Look look, bool keep) {
    const FileIdentity identity{record.st_dev, record.st_ino};
    const std::int64_t changed = changeTimeOf(record);
    if (keep) {
      const std::lock_guard guard(mutex_);
      forgetInAChild();
      for (const ListVerdict& verdict : lists_) {
        if (verdict.identity == identity && verdict.changed == changed) return verdict.listed;
      }
    }
    // No list, or a file system that keeps none; any other answer may hide one.
    const bool listed = look(kAccessList) >= 0 || (errno != ENODATA && errno != ENOTSUP);
    if (keep) {
      const std::lock_guard guard(mutex_);
      forgetInAChild();
      lists_[nextList_] = {identity, changed, listed};
      nextList_ = (nextList_ + 1) % lists_.size();
    }
    return listed;
  }

 private:
  static constexpr auto kStampsLast = std::chrono::seconds(1);

  void refreshStamps() {
    const auto now = std::chrono::steady_clock::now();
    {
      const std::lock_guard guard(mutex_);
      forgetInAChild();
      if (looked_ && now - *looked_ < kStampsLast) return;
    }
    const Stamps stamps = stampsNow();
    const std::lock_guard guard(mutex_);
    forgetInAChild();
    if (stamps != stamps_) {
      groupCount_ = 0;
      stamps_ = stamps;
    }
    looked_ = now;
  }

  // Under the mutex.
  void forgetInAChild() {
    if (process_ == processId()) return;
    process_ = processId();
    looked_.reset();
    stamps_ = {};
    groupCount_ = 0;
    lists_ = {};
    nextList_ = 0;
  }

  ForkSafeMutex mutex_;
  std::int32_t process_ = 0;
  std::optional<std::chrono::steady_clock::time_point> looked_;
  Stamps stamps_;
  std::array<GroupVerdict, 64> groups_{};
  std::size_t groupCount_ = 0;
  std::array<ListVerdict, 16> lists_{};
  std::size_t nextList_ = 0;
};

Verdicts& verdicts() {
  // Never destroyed, so that it serves while the host exits.
  static Verdicts& kept = *new Verdicts;
  return kept;
}

template <typename Look>
bool othersMayWrite(const struct stat& record, Look look, bool keep) {
  if ((record.st_mode & S_IWOTH) != 0) return true;
  if ((record.st_mode & S_IWGRP) == 0) return false;
  // With an access list, the group's bits are the most that any entry of the list is granted, so
  // a list without them grants nobody else writing.
  return verdicts().hasAccessList(record, look, keep) ||
         !verdicts().isOurGroup(record.st_gid, ::geteuid());
}

// The user of the thread's rights, within an OwnRightsTrusted scope.
thread_local std::optional<UserId> rightsTrusted;

}  // namespace

OwnRightsTrusted::OwnRightsTrusted() : former_(rightsTrusted) {
  if (const UserId user = fileSystemUser(); user != ::geteuid()) rightsTrusted = user;
}

OwnRightsTrusted::~OwnRightsTrusted() {
  rightsTrusted = former_;
}

bool isOurs(UserId owner) {
  return owner == kRootUser || owner == ::geteuid() || owner == rightsTrusted;
}

bool othersMayWrite(const struct stat& record, int descriptor) {
  return othersMayWrite(
      record,
      [descriptor](const char* attribute) {
        // Its name in /proc serves a descriptor that is only a path too; without /proc, ask the
        // descriptor itself.
        const ssize_t size =
            ::getxattr(nameOfDescriptor(descriptor).c_str(), attribute, nullptr, 0);
        if (size >= 0 || errno != ENOENT) return size;
        return ::fgetxattr(descriptor, attribute, nullptr, 0);
      },
      /*keep=*/true);
}

bool othersMayWriteAt(const char* path, Links links) {
  const bool follow = links == Links::follow;
  struct stat record {};
  if ((follow ? ::stat(path, &record) : ::lstat(path, &record)) != 0) return true;
  return othersMayWrite(
      record,
      [path, follow](const char* attribute) {
        return follow ? ::getxattr(path, attribute, nullptr, 0)
                      : ::lgetxattr(path, attribute, nullptr, 0);
      },
      /*keep=*/false);
}

bool othersMayChange(const struct stat& record, int descriptor) {
  return !isOurs(record.st_uid) || othersMayWrite(record, descriptor);
}

bool othersMayChange(const File& file) {
  struct stat record {};
  if (::fstat(file.descriptor(), &record) != 0) return true;
  return othersMayChange(record, file.descriptor());
}

bool othersMayChangeAt(const char* path, Links links) {
  const auto info = fileInfo(path, links);
  return !info || !isOurs(info->owner) || othersMayWriteAt(path, links);
}

}  // namespace talvo::os
