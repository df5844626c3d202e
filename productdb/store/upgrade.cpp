#include "productdb/store/upgrade.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <thread>

#include "productdb/store/connection.h"
#include "productdb/store/sqlite_file.h"

namespace talvo::productdb {
namespace {

constexpr std::chrono::milliseconds kWriterPollInterval{5};

struct Versions {
  int assumed;  // Of a file that states none.
  int target;
};

constexpr Versions versionsOf(schemaType type) {
  switch (type) {
    case schemaTypePdb:
      return {.assumed = 0, .target = 1};
    case schemaTypeMdb:
      return {.assumed = 1, .target = 3};
    default:
      return {.assumed = 0, .target = 2};
  }
}

// What a file says about itself.
struct Stated {
  int version;
  int compatibility;          // The oldest version whose library may use the file.
  tarnResult query = tarnOK;  // Why one of the two is only assumed.
};

tarnResult readNumber(TarniDataStore& store, const char* key, int& number) {
  const char* text = nullptr;
  const tarnResult result =
      store.querySingle(&text, "SELECT value FROM pcd_meta WHERE key = '%q'", key);
  if (result != tarnOK) return result;
  const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  number = static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
  return tarnOK;
}

Stated readStated(TarniDataStore& store, Versions versions) {
  // The version is read from the table that our schema made, never from a view in its place. A
  // connection that has views off for good keeps them off.
  int viewsWere = 0;
  sqlite3_db_config(store.db, SQLITE_DBCONFIG_ENABLE_VIEW, -1, &viewsWere);
  sqlite3_db_config(store.db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  Stated stated{.version = versions.assumed, .compatibility = versions.assumed};
  stated.query = readNumber(store, "schema_version", stated.version);
  if (stated.query == tarnOK) {
    stated.query = readNumber(store, "schema_compatibility_version", stated.compatibility);
  }
  sqlite3_db_config(store.db, SQLITE_DBCONFIG_ENABLE_VIEW, viewsWere, nullptr);
  return stated;
}

bool cannotWrite(const TarniDataStore& store) {
  return sqlite3_db_readonly(store.db, "main") == 1;
}

// A file without any may be one whose creator has not committed its first step yet.
bool hasTables(TarniDataStore& store) {
  const char* found = nullptr;
  return store.querySingle(&found, "SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1") ==
         tarnOK;
}

tarnResult checkStepExists(TarniSchemaTable schemas, int version) {
  if (version < 1) return tarnBadArgument;
  if (schemas == nullptr) return tarnInconsistent;
  for (int index = 0; index < version; ++index) {
    if (schemas[index] == nullptr) return tarnInconsistent;
  }
  return tarnOK;
}

// Runs the statements in the open transaction, which ends either way.
tarnResult runAndCommit(TarniDataStore& store, TarniStatementList statements) {
  while (*statements != nullptr && store.queryNR("%s", *statements) == tarnOK) ++statements;
  const tarnResult result = *statements == nullptr ? store.commit() : tarnFailed;
  if (result != tarnOK) store.rollback();
  return result;
}

// Starts a transaction once nobody else is writing.
tarnResult takeTurn(TarniDataStore& store) {
  // A connection that cannot write gets no write lock to queue up for, so it has to watch it.
  if (cannotWrite(store)) {
    const auto deadline = std::chrono::steady_clock::now() + kBusyTimeout;
    for (const SqliteFile file(store.db); file.hasWriter();) {
      if (std::chrono::steady_clock::now() >= deadline) return tarnBusy;
      std::this_thread::sleep_for(kWriterPollInterval);
    }
  }
  const tarnResult begun = store.queryNR("BEGIN IMMEDIATE");
  return begun == tarnOK || begun == tarnBusy ? begun : tarnFailed;
}

// One store's way from the version that it found to the target.
class Upgrade {
 public:
  Upgrade(TarniDataStore& store, TarniSchemaTable schemas, Versions versions)
      : store_(store), schemas_(schemas), versions_(versions) {}

  tarnResult runFrom(int found) {
    for (int version = found + 1; version <= versions_.target; ++version) {
      const bool isFirstStep = !hasRunStep_;
      const tarnResult result = stepTo(version);
      if (result == tarnOK) continue;
      // A file that we cannot upgrade at all is still good for reading at its own version.
      const bool usable = isFirstStep && result != tarnBusy && result != tarnNewerSchema;
      return usable ? tarnOK : result;
    }
    return tarnOK;
  }

 private:
  tarnResult stepTo(int version) {
    if (const tarnResult found = checkStepExists(schemas_, version); found != tarnOK) return found;
    const TarniStatementList statements = schemas_[version - 1];
    // pcd.db and cache.db come here at every open, and must not wait for a writer.
    if (*statements == nullptr) {
      hasRunStep_ = true;
      return tarnOK;
    }

    if (const tarnResult turn = takeTurn(store_); turn != tarnOK) return turn;
    // Whoever had the turn before us may have run this step, or steps that we do not know.
    const Stated stated = readStated(store_, versions_);
    const bool tooNew = stated.compatibility > versions_.target;
    if (tooNew || stated.version >= version) {
      store_.rollback();
      return tooNew ? tarnNewerSchema : tarnOK;
    }
    hasRunStep_ = true;
    return runAndCommit(store_, statements);
  }

  TarniDataStore& store_;
  TarniSchemaTable schemas_;
  Versions versions_;
  bool hasRunStep_ = false;
};

}  // namespace

tarnResult runSchemaStep(TarniDataStore& store, TarniSchemaTable schemas, int version) {
  if (const tarnResult found = checkStepExists(schemas, version); found != tarnOK) return found;
  // Fails inside a transaction of the caller's, which the step then joins.
  store.queryNR("BEGIN");
  return runAndCommit(store, schemas[version - 1]);
}

tarnResult upgradeSchema(TarniDataStore& store, TarniSchemaTable schemas, schemaType type) {
  const Versions versions = versionsOf(type);
  const Stated stated = readStated(store, versions);
  // Whoever holds the lock may be in the middle of creating the tables.
  if (stated.query == tarnBusy) return tarnBusy;
  if (stated.compatibility > versions.target) return tarnNewerSchema;
  if (stated.version >= versions.target) return stated.query;
  // Such a store could not run a step anyway, and reads the file at the version that it has,
  // whoever is writing meanwhile.
  if (cannotWrite(store) && hasTables(store)) return tarnOK;
  return Upgrade(store, schemas, versions).runFrom(stated.version);
}

}  // namespace talvo::productdb
