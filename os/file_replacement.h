#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/file.h"
#include "os/held_name.h"

namespace talvo::os {

// Replaces a file as a whole: whatever fails, and whenever the process dies, the name holds either
// all of the old content or all of the new. The new content goes into a temporary file in the same
// folder, which is removed again unless it is committed. The folder is reached and held as
// HeldName holds it, so the temporary file is made, renamed and removed there, whatever its path
// leads to meanwhile.
class FileReplacement {
 public:
  // `mode` is that of File::create. Needs the right to write the folder.
  static Result<FileReplacement> begin(const std::string& path, std::optional<Mode> mode);

  // Whether a folder entry is such a temporary file, perhaps left by a process that was killed.
  static bool isTemporaryName(std::string_view name);

  FileReplacement(FileReplacement&& other) noexcept;
  ~FileReplacement();

  // Where the new content is written.
  File& file() { return file_; }

  // Flushes the new content and gives it the name. Call once.
  Status commit();

 private:
  FileReplacement(File file, HeldName temporary, FileIdentity made, HeldName target);

  File file_;
  HeldName temporary_;
  FileIdentity made_;
  bool pending_ = true;  // Whether the temporary file is still to be removed.
  HeldName target_;
};

}  // namespace talvo::os
