#include "talvo/productdb/folders.h"

#include <utility>

#include "os/file_system.h"
#include "os/folders.h"
#include "os/held_name.h"
#include "os/path.h"
#include "os/user.h"
#include "productdb/files/access.h"
#include "productdb/files/modes.h"
#include "productdb/files/out_of_memory.h"
#include "productdb/files/path_limits.h"
#include "talvo/productdb/paths.h"

namespace talvo::productdb {
namespace {

constexpr os::GroupId kAdminGroup = 80;

struct KnownFolder {
  tarniKnownForder name;
  os::MachineFolder base;
  const char* suffix;
};

constexpr KnownFolder kKnownFolders[] = {
    {tarniFolderApplications, os::MachineFolder::applications, ""},
    {tarniFolderAppSupport, os::MachineFolder::applicationSupport, "/Talvo"},
    {tarniFolderUtilities, os::MachineFolder::utilities, ""},
};

std::string findKnownFolder(tarniKnownForder name) {
  for (const KnownFolder& known : kKnownFolders) {
    if (known.name != name) continue;
    if (const auto base = os::findFolder(known.base, os::IfMissing::fail)) {
      return *base + known.suffix;
    }
  }
  return {};
}

tarnResult createDirectory(const std::string& path) {
  if (!os::isRoot()) return tarnPermission;
  const auto name = os::HeldName::reach(path, os::Links::noFollow);
  const os::Status made = name ? name->makeFolder(kNewFolderMode) : name.status();
  if (made) return tarnOK;
  if (made.is(std::errc::permission_denied)) return tarnPermission;
  if (made.is(std::errc::filename_too_long)) return tarnBadArgument;
  if (!made.is(std::errc::file_exists)) return tarnIOError;
  const auto there = os::HeldName::reach(path, os::Links::follow);
  const auto info = there ? there->info() : os::Result<os::FileInfo>(there.status());
  return info && info->type == os::FileType::folder ? tarnOK : tarnIOError;
}

tarnResult createPath(std::string path) {
  std::vector<std::string> missing;  // Innermost first.
  auto found = os::fileInfo(path, os::Links::noFollow);
  while (!found) {
    std::string parent = os::parentPath(path);
    if (parent == path) return tarnIOError;
    missing.push_back(std::exchange(path, std::move(parent)));
    found = os::fileInfo(path, os::Links::noFollow);
  }
  if (found->type != os::FileType::folder) return tarnIOError;

  for (; !missing.empty(); missing.pop_back()) {
    if (const tarnResult made = createDirectory(missing.back()); made != tarnOK) return made;
  }
  return tarnOK;
}

// Never opens the file: closing it again would drop SQLite's locks on it.
void setAccess(const os::Result<os::HeldName>& name, bool shared) {
  const auto info = name ? name->info() : os::Result<os::FileInfo>(name.status());
  if (!info || info->type == os::FileType::link) return;

  if (os::isRoot() && (info->owner != os::kRootUser || info->group != kAdminGroup)) {
    (void)name->setOwner(os::kRootUser, kAdminGroup);
  }
  const os::Mode folderMode = shared ? kSharedFolderMode : kFolderMode;
  const os::Mode fileMode = shared ? kSharedFileMode : kFileMode;
  (void)name->setMode(info->type == os::FileType::folder ? folderMode : fileMode);
}

// Each folder is opened through the one above it and never through a link, so a folder swapped
// meanwhile lists nothing outside the one that was first reached.
void appendFilesBelow(os::FolderListing& listing, const std::string& folder,
                      std::vector<std::string>& out) {
  const std::string prefix = folder + '/';
  const auto entries = listing.entries();
  if (!entries) return;
  for (const os::FolderEntry& entry : *entries) {
    if (entry.type != os::FileType::folder) {
      out.push_back(prefix + entry.name);
    } else if (auto below = listing.open(entry.name)) {
      appendFilesBelow(*below, prefix + entry.name, out);
    }
  }
}

void appendFilesBelow(const std::string& folder, std::vector<std::string>& out) {
  const auto name = os::HeldName::reach(folder, os::Links::follow);
  if (!name) return;
  if (auto listing = name->openFolder()) appendFilesBelow(*listing, folder, out);
}

}  // namespace
}  // namespace talvo::productdb

using namespace talvo;
using namespace talvo::productdb;

std::string tarniGetFolder(tarniKnownForder folder) {
  return ifOutOfMemory({}, [&] { return findKnownFolder(folder); });
}

bool tarniDbPath(std::string& out) {
  std::string root = tarniGetFolder(tarniFolderAppSupport);
  if (root.empty()) return false;
  out = std::move(root);
  return true;
}

tarnResult tarniCreateDirectory(const std::string& path) {
  return ifOutOfMemory(tarnNoMemory, [&] { return createDirectory(path); });
}

tarnResult tarniCreatePath(const std::string& path) {
  return ifOutOfMemory(tarnNoMemory, [&] { return createPath(path); });
}

namespace talvo::productdb {

tarnResult setDbAccessIn(const os::Result<os::HeldName>& folder, const std::string& folderPath,
                         const std::string& fileName, bool shared) {
  return ifOutOfMemory(tarnNoMemory, [&]() -> tarnResult {
    // The file is reached first, so that it is judged by who could change its folder before root
    // takes that folder over.
    auto file = folder ? folder->within(fileName) : os::Result<os::HeldName>(folder.status());
    // A name of several components, or one in a folder that could not be reached, is walked to on
    // its own. Names too long to join leave the file alone.
    if (!folder || file.status().is(std::errc::invalid_argument)) {
      std::string path;
      if (tarniPathAppend(folderPath, fileName, path)) {
        file = os::HeldName::reach(path, os::Links::noFollow);
      } else if (folderPath.size() + fileName.size() <= kMostJoinedBytes) {
        return tarnNoMemory;
      }
    }
    setAccess(folder, shared);
    // Anybody can plant a link in a shared folder, to have root open its target to all.
    setAccess(file, shared);
    return tarnOK;
  });
}

}  // namespace talvo::productdb

tarnResult tarniSetDbAccess(const std::string& folder, const std::string& fileName, bool shared) {
  // A mode or an owner that the caller may not set is the caller's rights at work; want of memory
  // is a failure, which may have left the access half set.
  return ifOutOfMemory(tarnNoMemory, [&] {
    return setDbAccessIn(os::HeldName::reach(folder, os::Links::follow), folder, fileName, shared);
  });
}

bool tarniFolderGetFiles(const std::string& folder, std::vector<std::string>& out, bool /*flag*/) {
  return ifOutOfMemory(false, [&] {
    appendFilesBelow(folder, out);
    return true;
  });
}
