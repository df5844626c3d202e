#include "os/sqlite_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "os/file_system.h"
#include "os/lock_bound.h"
#include "os/path.h"
#include "os/user.h"

namespace talvo::os {
namespace {

// How many steps of SQLite's machine pass between two looks at the clock: a few microseconds.
constexpr int kStepsBetweenLooks = 1000;
constexpr GroupId kRootGroup = 0;

// When the calling thread's statements end; never outside of a StatementBound.
constinit thread_local std::optional<std::chrono::steady_clock::time_point> statementEnd;

bool othersMayChange(const std::string& path, Links links) {
  const auto info = fileInfo(path, links);
  if (!info) return true;
  const bool trustedOwner = info->owner == kRootUser || info->owner == ::geteuid();
  // Root's group is root's own. The folders that root makes are open to it until their modes are
  // set, after the first open.
  const bool groupMayWrite = (info->mode & S_IWGRP) != 0 && info->group != kRootGroup;
  return !trustedOwner || groupMayWrite || (info->mode & S_IWOTH) != 0;
}

int pastTheEnd(void* /*context*/) {
  return statementEnd && std::chrono::steady_clock::now() >= *statementEnd ? 1 : 0;
}

bool turn(sqlite3* connection, int option, int on) {
  int now = -1;
  return sqlite3_db_config(connection, option, on, &now) == SQLITE_OK && now == on;
}

}  // namespace

bool othersMayWriteDatabase(const std::string& path) {
  // The folder may be named through a descriptor that holds it, whose name is a link.
  return othersMayChange(parentPath(path), Links::follow) || othersMayChange(path, Links::noFollow);
}

bool distrustSchema(sqlite3* connection) {
  return turn(connection, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0) &&
         turn(connection, SQLITE_DBCONFIG_ENABLE_VIEW, 0) &&
         turn(connection, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0) &&
         turn(connection, SQLITE_DBCONFIG_DEFENSIVE, 1);
}

void boundStatements(sqlite3* connection) {
  sqlite3_progress_handler(connection, kStepsBetweenLooks, pastTheEnd, nullptr);
}

StatementBound::StatementBound() : enclosing_(statementEnd) {
  const auto end = std::chrono::steady_clock::now() + lockBound();
  statementEnd = enclosing_ ? std::min(end, *enclosing_) : end;
}

StatementBound::~StatementBound() {
  statementEnd = enclosing_;
}

}  // namespace talvo::os
