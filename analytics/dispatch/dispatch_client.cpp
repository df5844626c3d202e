#include "analytics/dispatch/dispatch_client.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include "analytics/log/loggers.h"
#include "foundation/util/files.h"
#include "foundation/util/folders.h"
#include "foundation/util/strings.h"
#include "os/held_name.h"
#include "os/write_access.h"

namespace talvo::qrm::analytics {
namespace {

// A table holds a few addresses and its signature; anything near this is no table of ours.
constexpr std::uint64_t kMaxTableBytes = 1 << 20;

std::optional<TableFile> describe(const std::string& path) {
  const auto info = os::fileInfo(path, os::Links::follow);
  if (!info) return std::nullopt;
  return TableFile{
      .path = path, .identity = info->identity, .size = info->size, .modified = info->modified};
}

struct TableText {
  std::string text;
  TableOrigin origin = TableOrigin::others;
};

// The places beside the host are often another user's: the file is reached through no link that
// such a user could have placed, so none leads a host to a file of root's.
std::optional<TableText> readTableText(const std::string& path) {
  const auto name = os::HeldName::reach(path, os::Links::follow);
  if (!name) return std::nullopt;
  auto file = name->open(os::File::Access::read);
  if (!file) return std::nullopt;
  const auto info = file->info();
  // Checked before the allocation: a sparse file claims any size without using the disk.
  if (!info || info->size == 0 || info->size > kMaxTableBytes) return std::nullopt;
  TableText table{.text = std::string(info->size, '\0')};
  const auto count = file->read(table.text);
  if (!count || *count == 0) return std::nullopt;
  table.text.resize(*count);
  const bool ours = name->isTrusted() && !os::othersMayChange(*file);
  table.origin = ours ? TableOrigin::ours : TableOrigin::others;
  return table;
}

DispatchStatus readTable(const std::string& path, EndpointTables& tables) {
  const auto table = readTableText(path);
  if (!table) {
    dispatchLog().error(kDispatchComponent, "Failed to read the dispatch table file contents.");
    return kDispatchUnreadable;
  }
  return readDispatchTable(table->text, table->origin, tables);
}

// The first two places lie beside the host, often in a folder that anybody can write. A table
// there that fails its check must not keep the machine's own from being used.
DispatchStatus load(EndpointTables& tables, std::optional<TableFile>& file) {
  std::string resourceFolder;
  if (getResourceFolderPath(resourceFolder) != 0) {
    dispatchLog().error(kDispatchComponent, "Failed to get the local dispatch table path.");
    return kDispatchNoBundleFolder;
  }
  std::string path;
  for (auto place = TablePlace::besideHost;;
       place = static_cast<TablePlace>(static_cast<int>(place) + 1)) {
    if (const DispatchStatus status = findDispatchTable(resourceFolder, path, place);
        status != kDispatchOk) {
      return status;
    }
    dispatchLog().info(kDispatchComponent, "Dispatch table loaded from path: %s ", path.c_str());
    // Taken before the read, so that a change during the read shows at the next look.
    file = describe(path);
    const DispatchStatus status = readTable(path, tables);
    if (status == kDispatchOk) return status;
    file.reset();
    if (place == TablePlace::talvo) return status;
    dispatchLog().warn(kDispatchComponent, "Passing over the dispatch table at %s, status-[%d].",
                       path.c_str(), status);
    tables = {};
  }
}

}  // namespace

bool TableFile::hasChanged() const {
  const auto now = describe(path);
  return !now || now->identity != identity || now->size != size || now->modified != modified;
}

DispatchStatus findDispatchTable(const std::string& resourceFolder, std::string& path,
                                 TablePlace& place) {
  if (place == TablePlace::besideHost) {
    path = resourceFolder + "/dispatchtable.xml";
    if (pathExists(path.c_str())) return kDispatchOk;
    dispatchLog().info(kDispatchComponent,
                       "Dispatch table Not found parallel to binary, looking into Z3 folder");
    place = TablePlace::z3;
  }
  if (place == TablePlace::z3) {
    path = resourceFolder + "/../Z3/dispatchtable.xml";
    if (pathExists(path.c_str())) return kDispatchOk;
    dispatchLog().info(kDispatchComponent,
                       "Dispatch table file doesnot in parallel to binary or inside the binary, "
                       "falling back to QMF path.");
    place = TablePlace::talvo;
  }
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
  const DispatchStatus status = load(tables_, tableFile_);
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
