/*
 * Puts C-style answers (0, -1, a count or a bool) on the os layer's file calls, which get a null
 * path as an empty one. One reader loads a whole file into a fresh block, the other takes a line
 * at a time from an open stream.
 */
#include "foundation/util/files.h"

#include <cstdlib>

#include "foundation/util/strings.h"
#include "os/file.h"

namespace talvo {
namespace {

constexpr os::Mode kFolderMode = 0755;

}  // namespace

std::FILE* openFileStream(const char* path, const char* mode) {
  return std::fopen(path, mode);
}

int statPath(const char* path, os::FileInfo& info) {
  const auto found = os::fileInfo(orEmpty(path), os::Links::follow);
  if (!found) return -1;
  info = *found;
  return 0;
}

bool pathExists(const char* path) {
  return os::exists(orEmpty(path));
}

bool isPathReadable(const char* path) {
  return os::isReadable(orEmpty(path));
}

bool isPathWritable(const char* path) {
  return os::isWritable(orEmpty(path));
}

int removeFile(const char* path) {
  return os::removeFile(orEmpty(path)) ? 0 : -1;
}

int makeFolder(const char* path) {
  const os::Status made = os::makeFolder(orEmpty(path), kFolderMode);
  // Where two callers create the same folder at once, the loser finds the name taken and still
  // gets 0.
  return made || made.is(std::errc::file_exists) ? 0 : -1;
}

std::int64_t readFileContents(char** contents, const char* path, std::uint64_t maxBytes) {
  if (contents == nullptr) return -1;
  *contents = nullptr;

  auto file = os::File::open(orEmpty(path), os::File::Access::read, os::Links::follow);
  if (!file) return -1;
  const auto info = file->info();
  // Checked before the allocation: a sparse file claims any size without using the disk.
  if (!info || info->size > maxBytes) return -1;
  // The extra zeroed byte is the NUL behind the content, also when fewer bytes are read than the
  // size promised.
  auto* block = static_cast<char*>(std::calloc(info->size + 1, 1));
  if (block == nullptr) return -1;

  const auto count = file->read({block, info->size});
  if (!count) {
    std::free(block);
    return -1;
  }
  *contents = block;
  return static_cast<std::int64_t>(*count);
}

int readLine(std::FILE* stream, char* buffer, std::size_t size) {
  std::size_t length = 0;
  int character = std::getc(stream);
  for (; character != EOF && character != '\n' && character != '\r';
       character = std::getc(stream)) {
    // The rest of a long line is read but not stored, so that the next call starts on the next
    // line: with size 4, "abcdef" leaves "abc".
    if (length + 1 < size) buffer[length++] = static_cast<char>(character);
  }
  if (character == '\r') {
    // Only reading ahead tells CR from CR LF. Any other character belongs to the next line and
    // goes back.
    character = std::getc(stream);
    if (character != '\n') std::ungetc(character, stream);
  }
  if (size > 0) buffer[length] = '\0';
  return length == 0 && character == EOF ? -1 : static_cast<int>(length);
}

}  // namespace talvo
