// Reading and writing databases from another process, without the library's help.
#pragma once

#include <string>

namespace talvo::test {

// What the sqlite3 shell prints for the statements, its complaints included, without the last line
// break: a line to a row, "|" between columns. It waits for no lock.
std::string sqliteShell(const std::string& database, const std::string& statements);

}  // namespace talvo::test
