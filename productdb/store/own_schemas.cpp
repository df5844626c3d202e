/*
 * Works out the layout that each step of a schema table leads to, once per table, and keeps it for
 * the life of the process.
 */
#include "productdb/store/own_schemas.h"

#include <map>
#include <mutex>
#include <vector>

#include "os/fork_safe_mutex.h"

namespace talvo::productdb {
namespace {

// Statements pile up from step to step: gTarnSchemas gives the empty layout, that of v1, and that
// of v1 followed by v2.
std::vector<os::Schema> makeSchemas(TarniSchemaTable schemas) {
  std::vector<os::Schema> made{os::Schema()};
  std::vector<const char*> statements;
  for (; schemas != nullptr && *schemas != nullptr; ++schemas) {
    for (TarniStatementList step = *schemas; *step != nullptr; ++step) statements.push_back(*step);
    auto schema = os::schemaMadeBy(statements);
    if (!schema) break;
    made.push_back(std::move(*schema));
  }
  return made;
}

}  // namespace

std::span<const os::Schema> schemasMadeBy(TarniSchemaTable schemas) {
  // Neither has a destructor, so that a store can still be opened while the host exits.
  static auto& mutex = *new os::ForkSafeMutex();
  static auto& made = *new std::map<TarniSchemaTable, std::vector<os::Schema>>();
  const std::lock_guard lock(mutex);
  auto found = made.find(schemas);
  if (found == made.end()) found = made.emplace(schemas, makeSchemas(schemas)).first;
  // The span stays valid after the lock is released, because entries are never changed or removed
  // and a std::map does not move them.
  return found->second;
}

}  // namespace talvo::productdb
