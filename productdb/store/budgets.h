// What a store lets a file that another user may write cost its host.
#pragma once

#include <cstdint>

namespace talvo::productdb {

struct SharedFileBudgets {
  // What one call may gather into the texts and the list that it hands out. A listing over pages
  // that a planted tree visits again and again stops here, long before it has gathered gigabytes.
  std::int64_t gathered;
  // What one store may keep of all it handed out, which lives as long as the store.
  std::int64_t kept;
  // The most that the file may hold, which bounds what SQLite allocates for one record of it.
  std::int64_t largestFile;
};

// Tens of megabytes in all, where a store of ours holds a few kilobytes. Values there are 4 MiB at
// most, so a listing of some twenty thousand ordinary keys, or one of the largest values, fits.
inline constexpr SharedFileBudgets kSharedFileBudgets{16 << 20, 64 << 20, 64 << 20};

// kSharedFileBudgets, unless tests have lowered them before they open the stores that they try.
// Any thread.
SharedFileBudgets sharedFileBudgets();
void setSharedFileBudgets(const SharedFileBudgets& budgets);

}  // namespace talvo::productdb
