// The one way to open a file that others can reach.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/file_system.h"
#include "os/status.h"

namespace talvo::os {

struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// An open regular file. Opening never blocks on a FIFO and accepts nothing but a regular file, the
// host's children do not inherit it, and calls that a signal interrupts are repeated. Destruction
// closes the file, which drops its lock. One thread at a time.
class File {
 public:
  enum class Access { read, write, readWrite, append };
  enum class Lock { shared, exclusive };

  // Opens an existing file and leaves its content alone. Follow links only where the host itself
  // named the path, or where nobody else can write the folder.
  static Result<File> open(const std::string& path, Access access, Links links = Links::noFollow);

  // Creates a file with exactly `mode`, or without a mode as the host's umask has it. Fails with
  // file_exists when the name is taken, even by a link. A mode that cannot be set does not fail the
  // call; `modeSet` receives that outcome.
  static Result<File> create(const std::string& path, Access access, std::optional<Mode> mode,
                             Status* modeSet = nullptr);

  // `open` without following a link, or `create` when the name is free.
  static Result<File> openOrCreate(const std::string& path, Access access, std::optional<Mode> mode,
                                   Status* modeSet = nullptr);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  bool isOpen() const { return descriptor_ != kClosed; }
  // For messages, and for questions about the file that os/ answers.
  int descriptor() const { return descriptor_; }

  Result<FileInfo> info() const;
  // False once the name has been removed or given to another file.
  bool isStillAt(const std::string& path) const;
  // A name that leads to this very file while it is open, whatever names it has meanwhile, or
  // none. Opened anew, it gives a file of its own, with a lock of its own. Needs /proc.
  std::string ownName() const;

  // Fills the buffer; the count is smaller only at the end of the file.
  Result<std::size_t> read(std::span<char> buffer);
  // Everything from the current position on.
  Result<std::string> readAll();

  // Writes every byte, or fails.
  Status write(std::string_view bytes);

  // The same for a file that is open for appending, but a failure takes back the bytes that did
  // fit. The caller keeps other writers away meanwhile.
  Status appendWhole(std::string_view bytes);

  // Writes `text` over the start of the file and `filler` over the rest. The space is claimed
  // before the first byte changes, so a full disk leaves the old content. The caller truncates
  // afterwards; if it dies before that, the file holds the text and some filler.
  Status overwrite(std::string_view text, char filler);

  // Where the next read or write begins.
  Status seek(std::uint64_t offset);
  Status rewind();

  // A stretch that may hold data, from `start` to before `end`.
  struct Extent {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };
  // The first such stretch at or after `offset`, the position moved to its start; none past the
  // last. The holes of a sparse file hold no data, and take no room on the disk. Where the file
  // system keeps no holes, the rest of the file is one stretch.
  Result<std::optional<Extent>> seekData(std::uint64_t offset);
  Status truncate(std::uint64_t size);
  // Brings the content to the disk.
  Status flush();

  Status setMode(Mode mode);
  Status setOwner(UserId owner, GroupId group);

  // Waits for the advisory whole-file lock (flock), which also excludes this process's other Files,
  // but until `end` at most; then fails with operation_would_block. One try is made in any case.
  Status lock(Lock kind, std::chrono::steady_clock::time_point end);
  Status unlock();

  // Closes early, for a caller that wants the outcome. The file is closed either way.
  Status close();

  // Hands a file that is open for reading over to stdio. Null on failure.
  Stream intoStream() &&;

 private:
  friend class HeldName;

  static constexpr int kClosed = -1;

  explicit File(int descriptor) : descriptor_(descriptor) {}

  // The same as open and create, for a name in the folder of a descriptor.
  static Result<File> openAt(int folder, const std::string& name, Access access, Links links);
  static Result<File> createAt(int folder, const std::string& name, Access access,
                               std::optional<Mode> mode, Status* modeSet);

  // Leaves in `bytes` what was not written.
  Status writeFrom(std::string_view& bytes);

  int descriptor_ = kClosed;
};

// Copies `source` into `copy`, which is empty, from the start of both, in pieces of at most
// `chunkSize` bytes. The holes of a sparse source stay holes, and take neither room nor time.
// After each piece, also one that failed to be written, `afterPiece` may end the copy, which then
// fails with operation_canceled. The copy ends where the source did when the copy began, also in a
// hole, or where it was cut meanwhile.
Status copyData(File& source, File& copy, std::size_t chunkSize,
                const std::function<bool()>& afterPiece = {});

// The whole content of a regular file.
Result<std::string> readFile(const std::string& path, Links links);

}  // namespace talvo::os
