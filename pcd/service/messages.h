// The messages that the work in both stores has in common.
#pragma once

namespace talvo::pcd {

inline constexpr char kNoValue[] = "No value for key [%s] in hive [%s] in %s : %d";
inline constexpr char kReadFailed[] = "Failed to read value for key [%s] in hive [%s] from %s : %d";
inline constexpr char kSetFailedIn[] =
    "Failed to set value %s for key [%s] in hive [%s] in %s : %d";
inline constexpr char kRemoveAllFailed[] = "Failed to remove all keys in hive [%s] : %d";

}  // namespace talvo::pcd
