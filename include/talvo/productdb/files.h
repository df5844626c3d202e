// Looking at, reading and copying files. Any thread may call these.
//
// Do not read or copy a database with them while this process has it open: closing any descriptor
// of a file drops the locks that SQLite holds on it. tarnBackup is safe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "talvo/export.h"

// These four look at a link itself: it exists, and is neither a file nor a folder.
TALVO_API bool tarniPathExists(const std::string& path);
TALVO_API bool tarniFileExists(const std::string& path);
TALVO_API bool tarniDirectoryExists(const std::string& path);
// In seconds since 1970; 0 when nothing is there.
TALVO_API std::uint32_t tarniGetFileModTime(const std::string& path);

// Everything from here on follows links. tarniSetDBMod and the two copies follow only those that no
// user but root and the caller could have placed: their own links, in folders that only they may
// change. In a folder that another user owns or may write, they follow no link, on the way or at
// the end, and a folder swapped for a link meanwhile changes nothing: the call fails instead. A
// file with more than one name that another user may have made, there or of a file that they own
// or may write, is neither given a mode nor written through.

// Sets the mode 0644, without opening the file. Answers 0, or -1 on failure.
TALVO_API int tarniSetDBMod(const std::string& path);

// Does nothing: SQLite has flushed whatever it committed.
TALVO_API void tarniFlushFileBuffers(const std::string& path);

// A regular file opened for reading, which the caller closes; null on failure.
TALVO_API std::FILE* openFile(const std::string& path);

// Replaces `out` with the whole file.
TALVO_API bool tarniLoadFileContents(const std::string& path, std::vector<unsigned char>& out);
TALVO_API bool tarniLoadFileContent(const std::string& path, std::vector<char>& out);

// Copies a regular file's bytes over the destination, which ends with mode 0644. A missing
// destination is created at its own name, never through a link. A copy that fails on the way, for
// want of memory too, removes the destination as tarniCopyFileWithProgress does. Two names of one
// file are refused, and the file is left alone.
TALVO_API bool tarniCopyDatabaseFile(const std::string& source, const std::string& destination);

enum { tarniCopyDone = 0, tarniCopyFailed = 1, tarniCopyCancelled = 2 };

// Is told the percentage copied, and cancels the copy by answering anything but 0.
using TarniProgressCallback = int (*)(double percentage);

// The same copy, which calls `progress`, unless that is null, after every 16 KiB. A copy that fails
// or is cancelled on the way removes the destination's name from the folder where the copy began,
// while the name still stands for what the copy found or made there. Answers one of the three
// codes above; want of memory is a failure.
TALVO_API int tarniCopyFileWithProgress(const std::string& source, const std::string& destination,
                                        TarniProgressCallback progress);
