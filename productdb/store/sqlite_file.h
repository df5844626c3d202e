#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>

namespace talvo::productdb {

// The database file as an open connection holds it. A process loses all its POSIX locks on a file
// when it closes any descriptor of it. SQLite keeps track of its own descriptors for that reason,
// so going through them is the only safe way to the bytes. Must not outlive the connection.
class SqliteFile {
 public:
  explicit SqliteFile(sqlite3* connection);

  std::optional<std::uint64_t> size() const;

  // Fills the whole buffer, or fails.
  bool read(std::uint64_t offset, std::span<char> buffer) const;

  // Whether any connection, of any process, holds the write lock.
  bool hasWriter() const;

 private:
  // A database that lives in memory has no file.
  bool isOpen() const { return file_ != nullptr && file_->pMethods != nullptr; }

  sqlite3_file* file_ = nullptr;
};

}  // namespace talvo::productdb
