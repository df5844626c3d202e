// Setting files up and looking at them, without the library's help. Failures throw.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace talvo::test {

std::string readFile(const std::string& path);

// Creates the missing folders too.
void writeFile(const std::string& path, std::string_view content, mode_t mode = 0644);

// Creates the missing levels, and gives the last one the mode.
void makeFolders(const std::string& path, mode_t mode = 0755);

void makeFifo(const std::string& path);

// These look at a link itself, not at its target.
bool exists(const std::string& path);
mode_t modeOf(const std::string& path);
uid_t ownerOf(const std::string& path);
gid_t groupOf(const std::string& path);

// Sorted.
std::vector<std::string> namesIn(const std::string& folder);

// Gives the user `permissions` (0 to 7) through an extended access list, as setfacl -m u:USER:rwx
// would; the list's mask is the group's bits of the mode, widened to grant them.
void grantThroughAccessList(const std::string& path, uid_t user, unsigned permissions);

// Makes the path, and everything under it, the property of the user of asUnprivileged.
void giveToUnprivileged(const std::string& path);

}  // namespace talvo::test
