#include "pcd/pcf/config_writer.h"

#include "os/file.h"
#include "os/file_replacement.h"
#include "os/path.h"
#include "os/user.h"
#include "pcd/pcf/config_folder.h"

namespace talvo::pcf {
namespace {

constexpr os::Mode kPrivateMode = 0600;

PCFClientResult toResult(os::Status status) {
  return status ? kOk : kWriteFailed;
}

bool isMissing(os::Status status) {
  return status.is(std::errc::no_such_file_or_directory);
}

// The folder is closed to us, the file's owner is not ours to give, or the file is a mount point.
bool forbidsReplacing(os::Status status) {
  return status.is(std::errc::permission_denied) || status.is(std::errc::read_only_file_system) ||
         status.is(std::errc::operation_not_permitted) || status.is(std::errc::invalid_argument) ||
         status.is(std::errc::device_or_resource_busy);
}

os::Status complete(os::FileReplacement& replacement, std::string_view text) {
  const os::Status written = replacement.file().write(text);
  return written ? replacement.commit() : written;
}

os::Status create(const std::string& path, std::string_view text) {
  auto replacement = os::FileReplacement::begin(path, std::nullopt);
  return replacement ? complete(*replacement, text) : replacement.status();
}

os::Status replace(const os::File& old, const std::string& path, std::string_view text) {
  const auto info = old.info();
  if (!info) return info.status();
  // Private at first, so that nobody whom the old file kept out can open the new one meanwhile.
  auto replacement = os::FileReplacement::begin(path, kPrivateMode);
  if (!replacement) return replacement.status();

  os::Status status = replacement->file().setOwner(info->owner, info->group);
  if (status) status = replacement->file().setMode(info->mode);
  return status ? complete(*replacement, text) : status;
}

os::Status rewriteInPlace(os::File& file, std::string_view text) {
  // With blanks behind it the document still parses, should we die before the truncation.
  os::Status status = file.overwrite(text, ' ');
  if (status) status = file.truncate(text.size());
  if (status) status = file.flush();
  return status ? file.close() : status;
}

}  // namespace

PCFClientResult writeConfigText(const std::string& path, std::string_view text) {
  // Renaming asks only for the right to write the folder. Opening asks for that to write the file.
  auto old = os::File::open(path, os::File::Access::write);
  if (!old) return isMissing(old.status()) ? toResult(create(path, text)) : kWriteFailed;

  const os::Status replaced = replace(*old, path, text);
  return toResult(forbidsReplacing(replaced) ? rewriteInPlace(*old, text) : replaced);
}

PCFClientResult writeMirrorCopy(const std::string& path, std::string_view text) {
  if (!os::exists(path)) return kOk;
  const os::UserRights rights(os::consoleUserOwning(path));
  auto file = os::File::open(path, os::File::Access::write);
  return file ? toResult(rewriteInPlace(*file, text)) : kWriteFailed;
}

PCFClientResult deleteConfigFiles(const std::string& payloadCode) {
  // Every hidden file would pass for the file of the empty code.
  if (payloadCode.empty()) return kOk;
  const auto entries = listConfigFolder();
  if (!entries) return isMissing(entries.status()) ? kOk : kWriteFailed;

  // A payload has a file for each licensing code that it has had, and any of them would revive it.
  const std::string prefix = payloadCode + '.';
  for (const auto& [name, path] : *entries) {
    if (!name.starts_with(prefix)) continue;
    const os::Status removed = os::removeFile(path);
    if (!removed && !isMissing(removed)) return kWriteFailed;
    if (!os::flushFolder(os::parentPath(path))) return kWriteFailed;
  }
  return kOk;
}

}  // namespace talvo::pcf
