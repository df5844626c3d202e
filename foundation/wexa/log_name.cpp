#include "foundation/wexa/log_name.h"

#include "foundation/wexa/file_copy.h"
#include "os/path.h"
#include "os/write_access.h"

namespace talvo {
namespace {

// Another process may create or remove the file between each look and open; past these many turns
// it is somebody at play, and the open fails.
constexpr int kMostTurns = 16;

std::optional<os::FileIdentity> identityOf(const os::File& file) {
  const auto info = file.info();
  return info ? std::optional(info->identity) : std::nullopt;
}

}  // namespace

os::Result<LogName> LogName::reach(const std::string& path) {
  // In a user's home the target works with that user's rights, as the user's own host would.
  const os::OwnRightsTrusted trusted;
  auto folder = os::HeldName::reach(os::parentPath(path), os::Links::follow);
  if (!folder) return folder.status();
  return LogName(std::move(*folder), os::baseName(path));
}

os::Result<os::File> LogName::openOrCreate(os::Mode mode, os::Status* modeSet) const {
  const os::OwnRightsTrusted trusted;
  os::Status last(std::errc::no_such_file_or_directory);
  for (int turn = 0; turn < kMostTurns; ++turn) {
    const auto found = entry();
    if (!found) return found.status();
    if (found->info()) {
      auto opened = found->open(os::File::Access::append);
      if (!opened.status().is(std::errc::no_such_file_or_directory)) return opened;
      last = opened.status();
      continue;
    }
    auto created = found->create(os::File::Access::append, std::nullopt);
    if (created) {
      const os::Status set = created->setMode(mode);
      if (modeSet != nullptr) *modeSet = set;
      return created;
    }
    if (!created.status().is(std::errc::file_exists)) return created;
    last = created.status();
  }
  return last;
}

bool LogName::renameTo(const std::string& name) const {
  const os::OwnRightsTrusted trusted;
  const auto from = entry();
  const auto to = sibling(name);
  if (!from || !to) return false;
  const auto file = from->info();
  if (!file || file->type != os::FileType::regular || to->info()) return false;
  return static_cast<bool>(to->renameFrom(*from));
}

AtName lookUp(const std::string& path, const os::File* open, std::optional<LogName>& name) {
  const os::OwnRightsTrusted trusted;
  name.reset();
  auto reached = LogName::reach(path);
  if (!reached) return AtName::nothing;
  const auto found = reached->entry();
  if (!found) return AtName::nothing;
  const auto file = found->info();
  if (!file || file->type != os::FileType::regular) return AtName::nothing;
  name.emplace(std::move(*reached));
  const bool isOpen = open != nullptr && open->isOpen() && identityOf(*open) == file->identity;
  return isOpen ? AtName::theOpenFile : AtName::anotherFile;
}

bool copyAside(const LogName& name, const os::File& open, const std::string& copyName) {
  const os::OwnRightsTrusted trusted;
  const auto found = name.entry();
  if (!found) return false;
  // Read through a descriptor of its own, from the start, and only while the name still leads to
  // the file that the target writes.
  auto source = found->open(os::File::Access::read);
  if (!source || identityOf(*source) != identityOf(open)) return false;
  const auto copy = name.sibling(copyName);
  return copy && copyLogFile(*source, *copy, IfTaken::fail);
}

}  // namespace talvo
