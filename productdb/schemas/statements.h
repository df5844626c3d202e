// What several layouts have in common. The macros join literals, so that the exported lists are
// constant data and loading the library runs no code for them.
//
// No connection enforces foreign keys: REFERENCES clauses only declare what the triggers do.
#pragma once

// A trigger that runs `body` before each row of `table` is deleted.
#define TALVO_CASCADE(table, body) \
  "CREATE TRIGGER ctd_" table " BEFORE DELETE ON " table " FOR EACH ROW BEGIN " body "END;"

// One statement of such a body.
#define TALVO_DELETE(table, column, oldColumn) \
  "DELETE FROM " table " WHERE " column " = OLD." oldColumn "; "

#define TALVO_CHECK(trigger, column, parent)                                         \
  "SELECT RAISE(ABORT, '" trigger ": " column " is invalid.') WHERE (SELECT " column \
  " FROM " parent " WHERE " column " = NEW." column ") IS NULL; "

#define TALVO_CHECKING_TRIGGER(trigger, event, table, checks) \
  "CREATE TRIGGER " trigger " BEFORE " event " ON " table " FOR EACH ROW BEGIN " checks "END;"

// Triggers that refuse a row of `table` unless a row of `parent` has the same value in `column`.
#define TALVO_INSERT_CHECK(table, column, parent) \
  TALVO_CHECKING_TRIGGER("cti_" table, "INSERT", table, TALVO_CHECK("cti_" table, column, parent))
#define TALVO_UPDATE_CHECK(table, column, parent) \
  TALVO_CHECKING_TRIGGER("ctu_" table, "UPDATE", table, TALVO_CHECK("ctu_" table, column, parent))

#define TALVO_META_TABLE "pcd_meta (key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key));"

namespace talvo::productdb {

inline constexpr char kMetaTable[] = "CREATE TABLE " TALVO_META_TABLE;

inline constexpr char kFirstVersionRow[] =
    "INSERT INTO pcd_meta (key, value) VALUES ('schema_version', 1);";
inline constexpr char kFirstCompatibilityRow[] =
    "INSERT INTO pcd_meta (key, value) VALUES ('schema_compatibility_version', 1);";

}  // namespace talvo::productdb
