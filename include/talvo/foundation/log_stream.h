#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "talvo/export.h"

namespace talvo {
struct LogStreamFile;
}

namespace wexa {

// A log file that is open for appending, without a buffer. One thread at a time.
class TALVO_API LogStream {
 public:
  LogStream();
  ~LogStream();

  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  // Closes the stream and opens it at `path`. A missing file is created with mode 0666, so that all
  // users can share it. Anything but a regular file is refused, a link too, and a file in a
  // user's home is reached with that user's rights. The folder is reached one held folder at a
  // time, following no link that another user could have placed on the way.
  bool open(const std::string& path);
  bool isOpen() const;
  void close();

  // Appends all of the text, or answers false and takes back what did fit. Where others write the
  // file too, hold its BinaryLock.
  bool write(std::string_view text);

 private:
  friend struct talvo::LogStreamFile;
  struct File;

  const std::unique_ptr<File> file_;
};

}  // namespace wexa
