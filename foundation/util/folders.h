// The folders that the library works in. Any thread may call these. A path that does not fit its
// buffer is a failure; it is never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talvo {

inline constexpr std::size_t kPathBufferSize = 1024;
using PathBuffer = char[kPathBufferSize];

// Every value but `user` selects the machine-wide folders.
enum class Domain : std::int32_t { local = 0, user = 4 };

// These answer the buffer, or null. The first two create their folder when it is missing.
char* getAppSupportFolderPath(PathBuffer& path, Domain domain);
char* getTalvoFolderPath(PathBuffer& path, Domain domain);
char* getTmpFolderPath(char* buffer, std::size_t size);
char* getOwnLibraryPath(PathBuffer& path);
char* getOwnLibraryFolderPath(PathBuffer& path);
char* resolvePath(const char* path, PathBuffer& resolved);

std::string getDirectoryName(const char* path);

// The host's main bundle followed by "/../", which the caller releases with free; or null.
char* copyMainBundleParentPath();

bool isFilePackageAtPath(const char* path);

// The folder that holds the host's main bundle, or its Contents/Resources when that folder is
// itself a package. 0, or 1 with `path` untouched.
int getResourceFolderPath(std::string& path);

// The console user's Library, which is created when missing, followed by "/Logs/". Always answers
// 1; `path` is empty when there is no Library.
int getConsoleUserLogsPath(std::string& path);

}  // namespace talvo
