/*
 * Holds a log file that is opened by path and takes whole texts. LogStreamFile hands the file
 * underneath to code that locks, copies or empties it, and gives null while the stream is closed,
 * so a caller must check or open first.
 */
#include "talvo/foundation/log_stream.h"

#include <cstdio>

#include "foundation/wexa/log_file_access.h"
#include "foundation/wexa/log_name.h"
#include "os/file.h"

namespace wexa {

namespace os = talvo::os;

struct LogStream::File : os::File {
  using os::File::operator=;
};

LogStream::LogStream() : file_(std::make_unique<File>()) {}

LogStream::~LogStream() = default;

// The old file is closed before the new path is looked at, so a failed call leaves the stream
// without either.
bool LogStream::open(const std::string& path) {
  close();
  const os::UserRights rights(os::userOwning(path));
  const auto name = talvo::LogName::reach(path);
  if (!name) return false;
  os::Status modeSet;
  auto opened = name->openOrCreate(talvo::kLogFileMode, &modeSet);
  if (!opened) return false;
  // A mode that could not be set is only reported: the file is open and still gets used.
  if (!modeSet) {
    std::fprintf(stderr, "\n Error Set File permissions. errno = %s", modeSet.text().c_str());
  }
  *file_ = std::move(*opened);
  return true;
}

bool LogStream::isOpen() const {
  return file_->isOpen();
}

void LogStream::close() {
  (void)file_->close();
}

bool LogStream::write(std::string_view text) {
  return static_cast<bool>(file_->appendWhole(text));
}

}  // namespace wexa

namespace talvo {

os::File* LogStreamFile::of(wexa::LogStream& stream) {
  return stream.isOpen() ? stream.file_.get() : nullptr;
}

const os::File* LogStreamFile::of(const wexa::LogStream& stream) {
  return stream.isOpen() ? stream.file_.get() : nullptr;
}

}  // namespace talvo
