// The helpers for files and folders.

#include "foundation/wexa/file_copy.h"
#include "os/file_system.h"
#include "os/folders.h"
#include "talvo/foundation/log_utilities.h"

namespace wexa {
namespace {

namespace os = talvo::os;

// Gives the logging code its folder paths and basic file operations, each reporting success as a
// bool and writing its output argument only on success. Folder lookups first settle which user
// they are for, while creating and renaming take the rights of whoever owns the path, for the
// length of the call.
constexpr os::Mode kLogsFolderMode = 0700;

// Not servedUser: a process that may not act for the console user has no logs folder.
std::optional<os::User> loggingUser() {
  auto console = os::consoleUser();
  if (!console) return os::effectiveUser();
  // The rights taken here end with this statement, so it only tests whether they can be had;
  // `getTempPath` takes them again for its own work.
  return os::UserRights(console).held() ? console : std::nullopt;
}

bool findHome(const std::optional<os::User>& user, std::string& output) {
  const auto home = os::findFolder(os::UserFolder::home, user, os::IfMissing::create);
  if (home) output = *home;
  return home.has_value();
}

}  // namespace

bool getUserFolderPath(std::string& output) {
  return findHome(os::effectiveUser(), output);
}

bool getUserFolder(std::string& output) {
  return findHome(loggingUser(), output);
}

bool getTempPath(std::string& output) {
  const auto user = loggingUser();
  const auto library = os::findFolder(os::UserFolder::library, user, os::IfMissing::create);
  if (!library) return false;

  const std::string logs = *library + "/Logs";
  // Has to come before `makeFolders` and stay in scope through it, so that the folder is made with
  // this user's rights.
  const os::UserRights rights(user);
  if (!os::makeFolders(logs, kLogsFolderMode)) return false;
  output = logs;
  return true;
}

bool fileExistsAtPath(const std::string& path) {
  const auto info = os::fileInfo(path, os::Links::follow);
  // Anything but a folder counts, a device or socket too.
  return info && info->type != os::FileType::folder;
}

bool folderExitsAtPath(const std::string& path) {
  return os::hasType(path, os::FileType::folder, os::Links::follow);
}

bool createDirectoryPath(const std::string& path) {
  const os::UserRights rights(os::userOwning(path));
  return static_cast<bool>(os::makeFolders(path, std::nullopt));
}

bool renamePathToPath(const std::string& from, const std::string& to) {
  const os::UserRights sourceRights(os::userOwning(from));
  // Taken on top of the source's rights; both last until the rename has returned.
  const os::UserRights destinationRights(os::userOwning(to));
  return static_cast<bool>(os::renameFile(from, to));
}

bool getFileSize(const std::string& path, std::int64_t& size) {
  // A link is measured itself, whereas `fileExistsAtPath` looks at what it leads to.
  const auto info = os::fileInfo(path, os::Links::noFollow);
  if (info) size = static_cast<std::int64_t>(info->size);
  return static_cast<bool>(info);
}

bool copyContentOfFileToFile(const std::string& from, const std::string& to) {
  // An existing destination is emptied and refilled, keeping its mode; if both paths lead to one
  // file, the result is false and the file stays untouched.
  return talvo::copyLogFile(from, to, talvo::IfTaken::overwrite);
}

}  // namespace wexa
