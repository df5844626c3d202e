// Paths as text. Nothing here touches the file system.
#pragma once

#include <string>
#include <string_view>

namespace talvo::os {

// The folder part, by the rules of POSIX dirname: "/a/b/" gives "/a", "a" gives ".", "/" stays.
std::string parentPath(std::string_view path);

// The last component, by the rules of POSIX basename: "/a/b/" gives "b", "" gives ".", "/" stays.
std::string baseName(std::string_view path);

// The same path with one slash for each run of them.
std::string withSingleSlashes(std::string path);

}  // namespace talvo::os
