// File checks and whole-file reading. Any thread may call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "os/file_system.h"

namespace talvo {

// As fopen; the caller closes the stream. For a file that others can reach, use os::File.
std::FILE* openFileStream(const char* path, const char* mode);

// 0, or -1 with `info` untouched. Follows links.
int statPath(const char* path, os::FileInfo& info);

// False for a null path.
bool pathExists(const char* path);
bool isPathReadable(const char* path);
bool isPathWritable(const char* path);

// 0 or -1.
int removeFile(const char* path);

// Creates the last level of the path with mode 0755. 0, also when the name is taken, or -1.
int makeFolder(const char* path);

// Stores the whole content of a regular file, followed by a NUL, in a block that the caller
// releases with free. Answers the number of bytes, or -1 with a null block, also for a file of
// more than `maxBytes`. Give a bound for any file that another user can write.
std::int64_t readFileContents(char** contents, const char* path,
                              std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

// Reads a line that ends in LF, CR or CR LF, and drops what does not fit a buffer of `size` bytes,
// at least one. Answers the stored length, or -1 when the file ends and nothing was stored.
int readLine(std::FILE* stream, char* buffer, std::size_t size);

}  // namespace talvo
