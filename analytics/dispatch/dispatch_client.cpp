#include "analytics/dispatch/dispatch_client.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include "analytics/log/loggers.h"
#include "foundation/util/files.h"
#include "foundation/util/folders.h"
#include "foundation/util/strings.h"

namespace talvo::qrm::analytics {
namespace {

DispatchStatus load(EndpointTables& tables) {
  std::string resourceFolder;
  if (getResourceFolderPath(resourceFolder) != 0) {
    dispatchLog().error(kDispatchComponent, "Failed to get the local dispatch table path.");
    return kDispatchNoBundleFolder;
  }
  std::string path;
  if (const DispatchStatus status = findDispatchTable(resourceFolder, path);
      status != kDispatchOk) {
    return status;
  }
  dispatchLog().info(kDispatchComponent, "Dispatch table loaded from path: %s ", path.c_str());

  char* text = nullptr;
  const auto size = readFileContents(&text, path.c_str());
  const std::unique_ptr<char, decltype(&std::free)> owner(text, &std::free);
  if (size <= 0) {
    dispatchLog().error(kDispatchComponent, "Failed to read the dispatch table file contents.");
    return kDispatchUnreadable;
  }
  return readDispatchTable(text, tables);
}

}  // namespace

DispatchStatus findDispatchTable(const std::string& resourceFolder, std::string& path) {
  path = resourceFolder + "/dispatchtable.xml";
  if (pathExists(path.c_str())) return kDispatchOk;

  dispatchLog().info(kDispatchComponent,
                     "Dispatch table Not found parallel to binary, looking into Z3 folder");
  path = resourceFolder + "/../Z3/dispatchtable.xml";
  if (pathExists(path.c_str())) return kDispatchOk;

  dispatchLog().info(kDispatchComponent,
                     "Dispatch table file doesnot in parallel to binary or inside the binary, "
                     "falling back to QMF path.");
  PathBuffer talvoFolder;
  if (getTalvoFolderPath(talvoFolder, Domain::local) == nullptr) {
    dispatchLog().fatal(kDispatchComponent, "Failed to get QMF path to read the dispatch table.");
    return kDispatchNotFound;
  }
  path = std::string(talvoFolder) + "/WEXA/Mirel/Z3/dispatchtable.xml";
  if (pathExists(path.c_str())) return kDispatchOk;

  dispatchLog().fatal(kDispatchComponent, "Dispatch table file doesnot exists in QMF.");
  return kDispatchNotFound;
}

DispatchStatus DispatchClient::init(const char* leid, int scope) {
  const DispatchStatus status = loadDispatchTable();
  return status == kDispatchOk ? setScope(leid, scope) : status;
}

DispatchStatus DispatchClient::loadDispatchTable() {
  const DispatchStatus status = load(tables_);
  dispatchLog().info(kDispatchComponent, "(re)load Local Dispatch Table status-[%d].", status);
  return status;
}

DispatchStatus DispatchClient::setScope(const char* leid, int scope) {
  dispatchLog().info(kDispatchComponent, "Scope : [%d]", scope);
  if (scope == kScopeFromLeid) {
    if (leid == nullptr) {
      dispatchLog().fatal(kDispatchComponent, "Dorn Create Session initialization failed.");
      return kDispatchInvalidArgument;
    }
    const std::string_view identifier = leid;
    if (!identifier.ends_with("GM") && !identifier.ends_with("PR")) {
      dispatchLog().error(kDispatchComponent, "Invalid licensing leid passed-[%s].", leid);
      return kDispatchInvalidArgument;
    }
    scope = identifier.ends_with("GM") ? kScopeGM : kScopePR;
  }
  if (scope == kScopeGM || scope == kScopePR) {
    currentTable_ = scope == kScopeGM ? &tables_.gm : &tables_.pr;
    dispatchLog().info(kDispatchComponent, "Setting scope to %s", scope == kScopeGM ? "GM" : "PR");
  }
  return kDispatchOk;
}

DispatchStatus DispatchClient::getEndpointAddr(const char* name, char** buffer, int& length) const {
  dispatchLog().info(kDispatchComponent, "EndPoint requested: [%s]", name);
  const char* address = "";
  if (currentTable_ != nullptr) {
    const auto entry = currentTable_->find(name);
    if (entry != currentTable_->end()) address = entry->second.c_str();
  }

  length = static_cast<int>(stringLength(address));
  dispatchLog().info(kDispatchComponent, "Length of the URL: [%d]", length);
  if (buffer != nullptr && *buffer != nullptr) {
    safeStrCopy(*buffer, length + 1, address);
    dispatchLog().info(kDispatchComponent, "URL found [%s]", *buffer);
  }
  dispatchLog().info(kDispatchComponent, "Returning from getEndpointAddr: [%d]", kDispatchOk);
  return kDispatchOk;
}

DispatchClient* DispatchCreateSession(const char* leid, int scope) noexcept {
  try {
    auto session = std::make_unique<DispatchClient>();
    if (session->init(leid, scope) == kDispatchOk) return session.release();
  } catch (const std::exception&) {
    // Out of memory, which the caller sees as any other failure.
  }
  dispatchLog().fatal(kDispatchComponent, "DispatchLib Create Session initialization failed.");
  return nullptr;
}

DispatchStatus DispatchGetEndpointAddr(const DispatchClient* session, const char* name,
                                       char** buffer, int* length) noexcept {
  if (session == nullptr || name == nullptr || length == nullptr) {
    dispatchLog().fatal(kDispatchComponent, "Invalid session ");
    return kDispatchInvalidArgument;
  }
  return session->getEndpointAddr(name, buffer, *length);
}

DispatchStatus DispatchDestroySession(DispatchClient** session) noexcept {
  if (session == nullptr) {
    dispatchLog().fatal(kDispatchComponent, "Null session ");
    return kDispatchInvalidArgument;
  }
  delete std::exchange(*session, nullptr);
  return kDispatchOk;
}

}  // namespace talvo::qrm::analytics
