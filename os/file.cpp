#include "os/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include "os/posix.h"

namespace talvo::os {
namespace {

constexpr Mode kOpenFileMode = 0666;
// Short at first, since the library's own holders let go within moments.
constexpr std::chrono::milliseconds kFirstLockPause{1};
constexpr std::chrono::milliseconds kLongestLockPause{10};

int openFlags(File::Access access) {
  constexpr int kAlways = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (access) {
    case File::Access::write:
      return kAlways | O_WRONLY;
    case File::Access::readWrite:
      return kAlways | O_RDWR;
    case File::Access::append:
      return kAlways | O_WRONLY | O_APPEND;
    case File::Access::read:
      break;
  }
  return kAlways | O_RDONLY;
}

}  // namespace

Result<File> File::open(const std::string& path, Access access, Links links) {
  return openAt(AT_FDCWD, path, access, links);
}

Result<File> File::openAt(int folder, const std::string& name, Access access, Links links) {
  const int flags = openFlags(access) | (links == Links::follow ? 0 : O_NOFOLLOW);
  File file(uninterrupted([&] { return ::openat(folder, name.c_str(), flags); }));
  if (!file.isOpen()) return Status::lastError();

  const auto info = file.info();
  if (!info) return info.status();
  if (info->type == FileType::folder) return Status(std::errc::is_a_directory);
  if (info->type != FileType::regular) return Status(std::errc::invalid_argument);
  return file;
}

Result<File> File::create(const std::string& path, Access access, std::optional<Mode> mode,
                          Status* modeSet) {
  return createAt(AT_FDCWD, path, access, mode, modeSet);
}

Result<File> File::createAt(int folder, const std::string& name, Access access,
                            std::optional<Mode> mode, Status* modeSet) {
  const int flags = openFlags(access) | O_CREAT | O_EXCL;
  const Mode initialMode = mode.value_or(kOpenFileMode);
  File file(uninterrupted([&] { return ::openat(folder, name.c_str(), flags, initialMode); }));
  if (!file.isOpen()) return Status::lastError();

  const Status outcome = mode ? file.setMode(*mode) : Status();
  if (modeSet != nullptr) *modeSet = outcome;
  return file;
}

Result<File> File::openOrCreate(const std::string& path, Access access, std::optional<Mode> mode,
                                Status* modeSet) {
  // Another process may create or delete the file between the two calls.
  while (true) {
    auto opened = open(path, access);
    if (!opened.status().is(std::errc::no_such_file_or_directory)) return opened;
    auto created = create(path, access, mode, modeSet);
    if (!created.status().is(std::errc::file_exists)) return created;
  }
}

File::File(File&& other) noexcept : descriptor_(std::exchange(other.descriptor_, kClosed)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    descriptor_ = std::exchange(other.descriptor_, kClosed);
  }
  return *this;
}

File::~File() {
  (void)close();
}

Result<FileInfo> File::info() const {
  struct stat record {};
  if (::fstat(descriptor_, &record) != 0) return Status::lastError();
  return toFileInfo(record);
}

bool File::isStillAt(const std::string& path) const {
  const auto opened = info();
  const auto named = fileInfo(path, Links::noFollow);
  return opened && named && opened->identity == named->identity;
}

std::string File::ownName() const {
  return nameOfDescriptor(descriptor_);
}

Result<std::size_t> File::read(std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const auto rest = buffer.subspan(filled);
    const auto count = uninterrupted([&] { return ::read(descriptor_, rest.data(), rest.size()); });
    if (count < 0) return Status::lastError();
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  return filled;
}

Result<std::string> File::readAll() {
  const auto before = info();
  if (!before) return before.status();

  // The size is only a hint: the file may grow, and those of /proc state none.
  std::string content;
  if (before->size >= content.max_size()) return Status(std::errc::file_too_large);
  for (std::size_t room = before->size + 1;; room = std::max<std::size_t>(room, BUFSIZ)) {
    const std::size_t filled = content.size();
    content.resize(filled + room);
    const auto count = read({content.data() + filled, room});
    if (!count) return count.status();
    content.resize(filled + *count);
    if (*count < room) return content;
  }
}

Status File::writeFrom(std::string_view& bytes) {
  while (!bytes.empty()) {
    const auto count =
        uninterrupted([&] { return ::write(descriptor_, bytes.data(), bytes.size()); });
    if (count < 0) return Status::lastError();
    if (count == 0) return Status(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

Status File::write(std::string_view bytes) {
  return writeFrom(bytes);
}

Status File::appendWhole(std::string_view bytes) {
  std::string_view rest = bytes;
  const Status written = writeFrom(rest);
  if (const std::size_t part = bytes.size() - rest.size(); !written && part > 0) {
    if (const auto now = info(); now && now->size >= part) (void)truncate(now->size - part);
  }
  return written;
}

Status File::overwrite(std::string_view text, char filler) {
  const auto before = info();
  if (!before) return before.status();

  // Appending filler claims the space on every file system, and meets quotas and size limits too.
  if (text.size() > before->size) {
    Status claimed = seek(before->size);
    if (claimed) claimed = write(std::string(text.size() - before->size, filler));
    if (!claimed) {
      (void)truncate(before->size);
      return claimed;
    }
  }

  if (const Status rewound = rewind(); !rewound) return rewound;
  if (text.size() >= before->size) return write(text);

  // One write, so that no kill can come between the text and the filler behind it.
  std::string padded(before->size, filler);
  text.copy(padded.data(), text.size());
  return write(padded);
}

Status File::seek(std::uint64_t offset) {
  return Status::of(::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET));
}

Status File::rewind() {
  return seek(0);
}

Result<std::optional<File::Extent>> File::seekData(std::uint64_t offset) {
  const off_t start = ::lseek(descriptor_, static_cast<off_t>(offset), SEEK_DATA);
  if (start < 0) {
    if (errno == ENXIO) return std::optional<Extent>();
    return Status::lastError();
  }
  const off_t end = ::lseek(descriptor_, start, SEEK_HOLE);
  if (end < 0) return Status::lastError();
  if (const Status back = seek(static_cast<std::uint64_t>(start)); !back) return back;
  return std::optional<Extent>(
      Extent{.start = static_cast<std::uint64_t>(start), .end = static_cast<std::uint64_t>(end)});
}

Status File::truncate(std::uint64_t size) {
  return Status::of(
      uninterrupted([&] { return ::ftruncate(descriptor_, static_cast<off_t>(size)); }));
}

Status File::flush() {
  return Status::of(uninterrupted([&] { return ::fsync(descriptor_); }));
}

Status File::setMode(Mode mode) {
  return Status::of(::fchmod(descriptor_, mode));
}

Status File::setOwner(UserId owner, GroupId group) {
  return Status::of(::fchown(descriptor_, owner, group));
}

Status File::lock(Lock kind, std::chrono::steady_clock::time_point end) {
  // flock has no timeout of its own, and a signal or timer to end it would be the host's.
  const int operation = (kind == Lock::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  std::chrono::steady_clock::duration pause = kFirstLockPause;
  while (true) {
    const Status locked =
        Status::of(uninterrupted([&] { return ::flock(descriptor_, operation); }));
    const auto left = end - std::chrono::steady_clock::now();
    if (!locked.is(std::errc::operation_would_block) || left <= left.zero()) return locked;
    std::this_thread::sleep_for(std::min(pause, left));
    pause = std::min<std::chrono::steady_clock::duration>(2 * pause, kLongestLockPause);
  }
}

Status File::unlock() {
  return Status::of(::flock(descriptor_, LOCK_UN));
}

Status File::close() {
  // Never repeated: Linux releases the descriptor even when the call is interrupted.
  return isOpen() ? Status::of(::close(std::exchange(descriptor_, kClosed))) : Status();
}

Stream File::intoStream() && {
  Stream stream(::fdopen(descriptor_, "r"));
  if (stream) descriptor_ = kClosed;
  return stream;
}

namespace {

// Copies the bytes from the position of both files on, up to `end` or to the end of the source.
Status copyStretch(File& source, File& copy, std::uint64_t position, std::uint64_t end,
                   std::span<char> chunk, const std::function<bool()>& afterPiece) {
  while (position < end) {
    const std::size_t wanted = std::min<std::uint64_t>(chunk.size(), end - position);
    const auto count = source.read(chunk.first(wanted));
    if (!count) return count.status();
    if (*count == 0) return {};
    const Status written = copy.write({chunk.data(), *count});
    // Told also of a piece that did not fit, which it may count as its own end.
    if (afterPiece && !afterPiece()) return Status(std::errc::operation_canceled);
    if (!written) return written;
    if (*count < wanted) return {};
    position += wanted;
  }
  return {};
}

}  // namespace

Status copyData(File& source, File& copy, std::size_t chunkSize,
                const std::function<bool()>& afterPiece) {
  const auto before = source.info();
  if (!before) return before.status();
  std::vector<char> chunk(chunkSize);
  for (std::uint64_t offset = 0; offset < before->size;) {
    const auto extent = source.seekData(offset);
    if (!extent) return extent.status();
    if (!*extent) break;
    const std::uint64_t end = std::min((*extent)->end, before->size);
    Status copied = copy.seek((*extent)->start);
    if (copied) copied = copyStretch(source, copy, (*extent)->start, end, chunk, afterPiece);
    if (!copied) return copied;
    offset = end;
  }
  const auto after = source.info();
  if (!after) return after.status();
  return copy.truncate(std::min(before->size, after->size));
}

Result<std::string> readFile(const std::string& path, Links links) {
  auto file = File::open(path, File::Access::read, links);
  if (!file) return file.status();
  return file->readAll();
}

}  // namespace talvo::os
