// Paths as text. Any thread may call these. False also stands for want of memory, and leaves `out`
// untouched; `out` may be one of the other arguments.
#pragma once

#include <string>

#include "talvo/export.h"

// Joins the parts with one slash, unless `b` is empty. False when they exceed 1024 bytes together.
TALVO_API bool tarniPathAppend(const std::string& a, const std::string& b, std::string& out);

// POSIX dirname and basename.
TALVO_API bool tarniPathParent(const std::string& path, std::string& out);
TALVO_API bool tarniPathBasename(const std::string& path, std::string& out);

// Removes the last components that two absolute paths share, but none from an `a` that has become
// `stop`: /V/D/A/T and /A/T become /V/D and /. Equal paths both become /.
TALVO_API bool EliminateMatchingPathComponentsFromEnd(std::string& a, std::string& b,
                                                      const std::string& stop);
