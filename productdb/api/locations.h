// Where the databases lie under the root folder.
#pragma once

#include <optional>
#include <string>

namespace talvo::productdb {

struct Location {
  const char* folder;  // Relative to the root folder.
  const char* fileName;
};

inline constexpr Location kPcdFile{"Talvo PCD", "pcd.db"};
inline constexpr Location kCacheFile{"Talvo PCD/cache", "cache.db"};
inline constexpr Location kTarnFile{"tarn", "tarn.db"};
inline constexpr Location kBackupFile{"backup", "tarn.db"};

// These are empty without a root folder, and for a path that is too long.
std::optional<std::string> folderOf(const Location& location);
std::optional<std::string> pathOf(const Location& location);

// Whether a regular file is there, which a link to one is not.
bool isPresent(const Location& location);

}  // namespace talvo::productdb
