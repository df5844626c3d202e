// The helpers of the logging library. Any thread may call them. A function that answers false
// leaves its output as it was, except where a comment says otherwise.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "talvo/export.h"

namespace wexa {

// Times and texts.

struct TimeOfDay {
  std::int64_t seconds = 0;  // Since 1970.
  std::int32_t microseconds = 0;
};

// Answers 0.
TALVO_API int getCurrentTime(TimeOfDay& time);

// The local time as "%m-%d-%Y %H-%M-%S".
TALVO_API bool getDatetime(std::string& output);

// As vsnprintf with a bound of size - 1. Answers 0, with the buffer untouched, for a null pointer.
TALVO_API int getLogMessage(char* buffer, std::size_t size, const char* format, va_list* arguments)
    TALVO_PRINTF(3, 0);

TALVO_API std::string getStringFromInt(int number);

TALVO_API bool utilGetCurrentOSVersion(std::int32_t& major, std::int32_t& minor,
                                       std::int32_t& patch);

// Paths as text. Those that are changed in place lose doubled and trailing slashes. A dot at the
// start of a name begins no extension.

// Always true.
TALVO_API bool appendPath(std::string& path, const std::string& component);
TALVO_API bool removeLastPathComponent(std::string& path);
TALVO_API bool removeFileExtension(std::string& path);

// False for a path without a name, and for an extension that is empty or holds a slash.
TALVO_API bool addFileExtension(std::string& path, const std::string& extension);
TALVO_API bool changeFileExtension(std::string& path, const std::string& extension);

// The text after the last "." anywhere in the path, even in a folder's name.
TALVO_API bool getFileExtension(const std::string& path, std::string& output);

// The last component. False, with `output` cleared, for an empty path.
TALVO_API bool getFilePathBaseName(const std::string& path, std::string& output);

// Whether the text is its own last component.
TALVO_API bool isFileName(const std::string& text);

// Puts a blank and getDatetime before the extension, or at the end without one. Always true.
TALVO_API bool appendTimeStampToFile(std::string& path);

// Files and folders. Whatever these open, create or rename in a user's home, they do with that
// user's rights.

// The effective user's home, which is created when missing.
TALVO_API bool getUserFolderPath(std::string& output);

// The same for the console user, if there is one. False when the process may not act for that user.
TALVO_API bool getUserFolder(std::string& output);

// The logs folder: Library/Logs in getUserFolder. Missing levels are created with mode 0700.
TALVO_API bool getTempPath(std::string& output);

// Both follow links. The first is true for anything but a folder.
TALVO_API bool fileExistsAtPath(const std::string& path);
TALVO_API bool folderExitsAtPath(const std::string& path);

// Creates the missing levels. True when the folder is there afterwards.
TALVO_API bool createDirectoryPath(const std::string& path);

TALVO_API bool renamePathToPath(const std::string& from, const std::string& to);

// Of a link itself, not of what it leads to.
TALVO_API bool getFileSize(const std::string& path, std::int64_t& size);

// Copies a regular file into a new file, or over another regular one; links are refused. True once
// the copy is on the disk. A copy that fails on the way is removed.
TALVO_API bool copyContentOfFileToFile(const std::string& from, const std::string& to);

}  // namespace wexa
