// How a store formats, compiles and runs statements.
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "os/sqlite_guard.h"
#include "productdb/files/out_of_memory.h"
#include "productdb/store/connection.h"
#include "talvo/productdb/data_store.h"

namespace talvo::productdb {
namespace {

constexpr const char* kEmptyList[] = {nullptr};

struct SqliteFreer {
  void operator()(char* text) const { sqlite3_free(text); }
};

bool startsTransaction(std::string_view text) {
  return text.starts_with("INSERT ") || text.starts_with("UPDATE ") || text.starts_with("DELETE ");
}

// A constraint ends a transaction only where the statement or a trigger asks for that.
bool isAccident(tarnResult result) {
  return result != tarnOK && result != tarnNotFound && result != tarnConstraint;
}

// `out` becomes null for SQL NULL.
tarnResult copyColumn(sqlite3_stmt* statement, int column, TarniPool& pool, const char*& out) {
  out = nullptr;
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return tarnOK;
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return tarnNoMemory;

  const auto size = static_cast<unsigned long>(sqlite3_column_bytes(statement, column)) + 1;
  auto* copy = static_cast<char*>(pool.malloc(size));
  if (copy == nullptr) return tarnNoMemory;
  std::copy_n(text, size, copy);
  out = copy;
  return tarnOK;
}

tarnResult skipRows(sqlite3_stmt* statement) {
  int code = SQLITE_ROW;
  while (code == SQLITE_ROW) code = sqlite3_step(statement);
  return tarniSQLiteErrorMap(code);
}

tarnResult readSingle(sqlite3_stmt* statement, TarniPool& pool, const char*& out) {
  out = nullptr;
  const int code = sqlite3_step(statement);
  if (code == SQLITE_ROW) return copyColumn(statement, 0, pool, out);
  return code == SQLITE_DONE ? tarnNotFound : tarniSQLiteErrorMap(code);
}

tarnResult readList(sqlite3_stmt* statement, TarniPool& pool, const char* const*& out) {
  std::vector<const char*> entries;
  int code = sqlite3_step(statement);
  for (; code == SQLITE_ROW; code = sqlite3_step(statement)) {
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      const tarnResult copied = copyColumn(statement, column, pool, entries.emplace_back());
      if (copied != tarnOK) return copied;
    }
  }
  if (code != SQLITE_DONE) return tarniSQLiteErrorMap(code);
  if (entries.empty()) return tarnNotFound;

  entries.push_back(nullptr);
  auto* list = static_cast<const char**>(pool.malloc(entries.size() * sizeof(const char*)));
  out = list;
  if (list == nullptr) return tarnNoMemory;
  std::copy(entries.begin(), entries.end(), list);
  return tarnOK;
}

}  // namespace
}  // namespace talvo::productdb

using namespace talvo::productdb;

tarnResult TarniDataStore::compile(sqlite3_stmt** statement, const char* format,
                                   std::va_list arguments, bool atOnce,
                                   talvo::os::WatchEntry& entry) {
  if (statement == nullptr || format == nullptr) return tarnBadArgument;
  *statement = nullptr;
  const std::unique_ptr<char, SqliteFreer> formatted(sqlite3_vmprintf(format, arguments));
  if (!formatted) return tarnNoMemory;
  const std::string_view text = formatted.get();

  if (status != tarnOK) return text.starts_with("SELECT") ? tarnNotFound : status;
  const bool opensTransaction =
      !inTransaction(db) && !suppressImplicitBegin && startsTransaction(text);
  if (talvo::os::SchemaWatch* const schema = watch(); schema != nullptr) {
    entry = schema->enter(text, opensTransaction);
    if (entry.code() != SQLITE_OK) return tarniSQLiteErrorMap(entry.code());
  } else if (opensTransaction) {
    if (const tarnResult begun = queryNR("BEGIN"); begun != tarnOK) return begun;
  }
  // Counting the terminator spares SQLite a copy of the text.
  const int length = static_cast<int>(text.size()) + 1;
  // A statement of the older interface fails where the schema has changed since it was compiled,
  // and its stepping answers failures as SQLITE_ERROR, leaving the code itself to its finalizing.
  const auto compiler = atOnce ? sqlite3_prepare_v2 : sqlite3_prepare;
  return tarniSQLiteErrorMap(compiler(db, formatted.get(), length, statement, nullptr));
}

tarnResult TarniDataStore::prepare(sqlite3_stmt** statement, const char* format,
                                   std::va_list arguments) {
  talvo::os::WatchEntry entry;
  const tarnResult result = compile(statement, format, arguments, false, entry);
  // The host steps the statement when it likes, and must not keep others waiting meanwhile.
  entry.end(true);
  return result;
}

template <typename ReadRows>
tarnResult TarniDataStore::run(const char* format, std::va_list arguments, ReadRows readRows) {
  // Whatever the file holds, the statement ends in time, if need be with tarnDatabaseError.
  const talvo::os::StatementBound bound;
  const bool wasInTransaction = inTransaction(db);
  sqlite3_stmt* statement = nullptr;
  talvo::os::WatchEntry entry;
  tarnResult result = compile(&statement, format, arguments, true, entry);
  if (result == tarnOK) {
    result = ifOutOfMemory(tarnNoMemory, [&] { return readRows(statement); });
    if (const int code = sqlite3_finalize(statement); code != SQLITE_OK) {
      result = tarniSQLiteErrorMap(code);
    }
  } else if (statement != nullptr) {
    sqlite3_finalize(statement);
  }
  const int ended = entry.end(result == tarnOK || result == tarnNotFound);
  if (result == tarnOK && ended != SQLITE_OK) result = tarniSQLiteErrorMap(ended);
  // On a full or failing disk SQLite may undo the whole transaction, with writes that we have
  // answered with tarnOK. A commit would then find nothing to do, and succeed.
  if (isAccident(result) && wasInTransaction && !inTransaction(db)) undoneBy_ = result;
  return result;
}

// Exported since the first builds of the library, unlike the other instances.
template TALVO_API tarnResult TarniDataStore::run(const char*, std::va_list,
                                                  tarnResult (*)(sqlite3_stmt*));

tarnResult TarniDataStore::queryNR(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const tarnResult result = run(format, arguments, skipRows);
  va_end(arguments);
  return result;
}

tarnResult TarniDataStore::querySingle(const char** out, const char* format, ...) {
  if (out == nullptr) return tarnBadArgument;
  *out = "";
  std::va_list arguments;
  va_start(arguments, format);
  const tarnResult result =
      run(format, arguments, [&](sqlite3_stmt* rows) { return readSingle(rows, pool_, *out); });
  va_end(arguments);
  return result;
}

tarnResult TarniDataStore::queryList(const char* const** out, const char* format, ...) {
  if (out == nullptr) return tarnBadArgument;
  *out = kEmptyList;
  std::va_list arguments;
  va_start(arguments, format);
  const tarnResult result =
      run(format, arguments, [&](sqlite3_stmt* rows) { return readList(rows, pool_, *out); });
  va_end(arguments);
  return result;
}
