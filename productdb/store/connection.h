// What the parts of the store agree on about its SQLite connection.
#pragma once

#include <sqlite3.h>

#include <chrono>

namespace talvo::productdb {

// How long a store waits for somebody else's lock.
inline constexpr std::chrono::milliseconds kBusyTimeout{2000};

// False for the null connection of a closed store.
inline bool inTransaction(sqlite3* connection) {
  return connection != nullptr && sqlite3_get_autocommit(connection) == 0;
}

}  // namespace talvo::productdb
