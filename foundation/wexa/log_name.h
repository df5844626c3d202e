// A log file's name in the folder that the held walk reached, and what the file targets do with
// the file there. The name is looked up in that folder alone: no link on the way, nor one that
// stands in for the file, leads a log anywhere else.
#pragma once

#include <optional>
#include <string>

#include "os/file.h"
#include "os/held_name.h"
#include "os/status.h"

namespace wexa {
class LogStream;
}

namespace talvo {

class LogName {
 public:
  // Walks to the folder of `path`, holding each folder on the way.
  static os::Result<LogName> reach(const std::string& path);

  // The file's entry in the held folder, and another name there.
  os::Result<os::HeldName> entry() const { return folder_.within(name_); }
  os::Result<os::HeldName> sibling(const std::string& name) const { return folder_.within(name); }

  // Opens the file for appending, or creates it with exactly `mode`; `modeSet` receives whether
  // that mode could be set.
  os::Result<os::File> openOrCreate(os::Mode mode, os::Status* modeSet) const;

  // Gives the file the name `name` in the same folder, unless that name is taken.
  bool renameTo(const std::string& name) const;

 private:
  LogName(os::HeldName folder, std::string name)
      : folder_(std::move(folder)), name_(std::move(name)) {}

  os::HeldName folder_;  // Holds the folder itself.
  std::string name_;
};

// What the path of a log leads to now, looked up afresh through the walk.
enum class AtName { theOpenFile, anotherFile, nothing };
// `open` is the file that the target has open, or null; `name` receives the log's name in the
// folder that was reached, whenever a file was found there.
AtName lookUp(const std::string& path, const os::File* open, std::optional<LogName>& name);

// Copies the file that `open` is, which `name` leads to, to the name `copyName` beside it. A name
// that is taken is left alone.
bool copyAside(const LogName& name, const os::File& open, const std::string& copyName);

// The file that a log stream has open, or null.
struct LogStreamFile {
  static os::File* of(wexa::LogStream& stream);
  static const os::File* of(const wexa::LogStream& stream);
};

}  // namespace talvo
