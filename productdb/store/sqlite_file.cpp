/*
 * Reaches the main database's bytes through the file object that SQLite has open, and turns failed
 * calls into an empty answer or false.
 */
#include "productdb/store/sqlite_file.h"

namespace talvo::productdb {

SqliteFile::SqliteFile(sqlite3* connection) {
  sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER, &file_);
}

std::optional<std::uint64_t> SqliteFile::size() const {
  sqlite3_int64 size = 0;
  if (!isOpen() || file_->pMethods->xFileSize(file_, &size) != SQLITE_OK) return std::nullopt;
  return size;
}

// Reading past the end gives SQLITE_IOERR_SHORT_READ, so a partly filled buffer counts as a
// failure.
bool SqliteFile::read(std::uint64_t offset, std::span<char> buffer) const {
  return isOpen() && file_->pMethods->xRead(file_, buffer.data(), static_cast<int>(buffer.size()),
                                            static_cast<sqlite3_int64>(offset)) == SQLITE_OK;
}

bool SqliteFile::hasWriter() const {
  int reserved = 0;
  return isOpen() && file_->pMethods->xCheckReservedLock(file_, &reserved) == SQLITE_OK &&
         reserved != 0;
}

}  // namespace talvo::productdb
