// How a store formats, compiles and runs statements.
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "os/sqlite_guard.h"
#include "productdb/files/out_of_memory.h"
#include "productdb/store/budgets.h"
#include "productdb/store/connection.h"
#include "productdb/store/state.h"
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

// What one call may still gather into what it hands out. Unbounded, except on a file that another
// user may write, where the call's own budget holds and what is left of the store's.
class Gathering {
 public:
  Gathering() = default;
  Gathering(std::int64_t forCall, std::int64_t leftOfStore)
      : left_(std::min(forCall, leftOfStore)), isStoreBound_(leftOfStore < forCall) {}

  // False, taking nothing, where an entry of that many bytes no longer fits.
  bool take(std::size_t bytes) {
    if (left_ == kUnbounded) return true;
    // Besides its bytes, each entry costs a pointer in the list, one in the pool and one while the
    // list is gathered, and the heap's own record of its block.
    const auto cost = static_cast<std::int64_t>(bytes) + 32;
    if (cost > left_) return false;
    left_ -= cost;
    taken_ += cost;
    return true;
  }

  // A result too large to hand out at all is refused as SQLite refuses a value too long. Where only
  // what the store already keeps stands in the way, the store has no room for it, as without
  // memory; closing the store makes that room.
  tarnResult refusal() const { return isStoreBound_ ? tarnNoMemory : tarnDatabaseError; }

  std::int64_t taken() const { return taken_; }

 private:
  static constexpr std::int64_t kUnbounded = -1;
  std::int64_t left_ = kUnbounded;
  bool isStoreBound_ = false;
  std::int64_t taken_ = 0;
};

// `out` becomes null for SQL NULL.
tarnResult copyColumn(sqlite3_stmt* statement, int column, TarniPool& pool, Gathering& gathering,
                      const char*& out) {
  out = nullptr;
  // A null entry takes its place in the list as well.
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
    return gathering.take(0) ? tarnOK : gathering.refusal();
  }
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return tarnNoMemory;

  const auto size = static_cast<unsigned long>(sqlite3_column_bytes(statement, column)) + 1;
  if (!gathering.take(size)) return gathering.refusal();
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

tarnResult readSingle(sqlite3_stmt* statement, TarniPool& pool, Gathering& gathering,
                      const char*& out) {
  out = nullptr;
  const int code = sqlite3_step(statement);
  if (code == SQLITE_ROW) return copyColumn(statement, 0, pool, gathering, out);
  return code == SQLITE_DONE ? tarnNotFound : tarniSQLiteErrorMap(code);
}

tarnResult readList(sqlite3_stmt* statement, TarniPool& pool, Gathering& gathering,
                    const char* const*& out) {
  std::vector<const char*> entries;
  int code = sqlite3_step(statement);
  for (; code == SQLITE_ROW; code = sqlite3_step(statement)) {
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      const tarnResult copied =
          copyColumn(statement, column, pool, gathering, entries.emplace_back());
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

// Whatever the file holds, so that a store of a file that another user may write hands out no
// more than its budgets. `keptLeft` is what that store may still keep, null or empty for a store of
// a file that only root and the host may write.
Gathering gatheringFor(const std::optional<std::int64_t>* keptLeft) {
  if (keptLeft == nullptr || !*keptLeft) return {};
  return Gathering(sharedFileBudgets().gathered, **keptLeft);
}

// What a store keeps counts against its budget, whether it was handed out or not.
void keep(std::optional<std::int64_t>* keptLeft, const Gathering& gathering) {
  if (keptLeft != nullptr && *keptLeft)
    **keptLeft = std::max<std::int64_t>(**keptLeft - gathering.taken(), 0);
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
  const tarnResult result = ifOutOfMemory(
      tarnNoMemory, [&] { return compile(statement, format, arguments, false, entry); });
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
  // Reading a schema that has changed takes memory.
  tarnResult result = ifOutOfMemory(
      tarnNoMemory, [&] { return compile(&statement, format, arguments, true, entry); });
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
  std::optional<std::int64_t>* const keptLeft = state_ != nullptr ? &state_->keptLeft : nullptr;
  Gathering gathering = gatheringFor(keptLeft);
  std::va_list arguments;
  va_start(arguments, format);
  const tarnResult result = run(format, arguments, [&](sqlite3_stmt* rows) {
    return readSingle(rows, pool_, gathering, *out);
  });
  va_end(arguments);
  keep(keptLeft, gathering);
  return result;
}

tarnResult TarniDataStore::queryList(const char* const** out, const char* format, ...) {
  if (out == nullptr) return tarnBadArgument;
  *out = kEmptyList;
  std::optional<std::int64_t>* const keptLeft = state_ != nullptr ? &state_->keptLeft : nullptr;
  Gathering gathering = gatheringFor(keptLeft);
  std::va_list arguments;
  va_start(arguments, format);
  const tarnResult result = run(format, arguments, [&](sqlite3_stmt* rows) {
    return readList(rows, pool_, gathering, *out);
  });
  va_end(arguments);
  keep(keptLeft, gathering);
  return result;
}
