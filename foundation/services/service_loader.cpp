#include "foundation/services/service_loader.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "foundation/services/logging_service.h"
#include "foundation/util/folders.h"
#include "os/folders.h"
#include "os/host.h"
#include "os/path.h"

namespace talvo {
namespace {

constexpr char kComponent[] = "ServiceLoader";

constinit std::mutex instanceMutex;
ServiceLoader* instance = nullptr;

}  // namespace

ServiceLoader* ServiceLoader::Instance() {
  std::unique_lock lock(instanceMutex);
  if (instance != nullptr) return instance;
  ServiceLoader* loader = instance = new ServiceLoader;
  // The message below may construct the logging service, which asks for the loader in turn.
  lock.unlock();

  loader->useLoggingService_ = true;
  loader->Log(kKestraLogDebug, nullptr, "using logging service now");
  return loader;
}

void ServiceLoader::Shutdown() {
  std::unique_lock lock(instanceMutex);
  ServiceLoader* loader = instance;
  // The loader stays the process's while it closes its libraries, which may log as above.
  lock.unlock();
  delete loader;
  lock.lock();
  instance = nullptr;
}

ServiceLoader::ServiceLoader() {
  BuildSearchPaths();
}

ServiceLoader::~ServiceLoader() {
  for (auto& [name, library] : libraries_) CloseLibrary(library);
}

void ServiceLoader::BuildSearchPaths() {
  if (PathBuffer folder; getOwnLibraryFolderPath(folder) != nullptr) {
    for (const char* nearby : {"", "/..", "/../../..", "/../Frameworks"}) {
      AddSearchPath(std::string(folder) + nearby);
    }
  }

  if (const auto bundle = os::mainBundlePath()) {
    for (const std::string& folder : os::bundleFrameworkFolders(*bundle)) AddSearchPath(folder);
    AddSearchPath(os::parentPath(*bundle));
  }

  constexpr auto kFail = os::IfMissing::fail;
  for (const auto& folder : {os::findFolder(os::UserFolder::frameworks, os::effectiveUser(), kFail),
                             os::findFolder(os::MachineFolder::localFrameworks, kFail),
                             os::findFolder(os::MachineFolder::systemFrameworks, kFail)}) {
    AddSearchPathFromURL(folder, *this);
  }
}

void ServiceLoader::AddSearchPathFromURL(const std::optional<std::string>& location,
                                         ServiceLoader& loader) {
  if (location) loader.AddSearchPath(*location);
}

void ServiceLoader::AddSearchPath(const std::string& path) {
  PathBuffer resolved;
  if (resolvePath(path.c_str(), resolved) == nullptr) return;
  if (std::find(searchPaths_.begin(), searchPaths_.end(), resolved) != searchPaths_.end()) return;
  Log(kKestraLogInformational, nullptr, "adding search path: %s", resolved);
  searchPaths_.emplace_back(resolved);
}

void ServiceLoader::CloseLibrary(ServiceLibrary& library) const {
  if (library.handle == nullptr) return;
  if (const auto complaint = os::closeLibrary(library.handle)) {
    Log(kKestraLogInformational, nullptr, "Failed to close library %s (%s)", library.path.c_str(),
        complaint->c_str());
    return;
  }
  library.handle = nullptr;
  library.symbols.clear();
}

void ServiceLoader::Log(std::int32_t level, const char* tag, const char* format, ...) const {
  va_list arguments;
  va_start(arguments, format);
  if (useLoggingService_) {
    ServiceLogV(nullptr, kComponent, level, tag, format, arguments);
  } else if (level >= kKestraLogCritical && level <= kKestraLogWarning) {
    LogToStderr(kComponent, format, arguments);
  }
  va_end(arguments);
}

void LogToStderr(const char* tag, const char* format, va_list arguments) {
  std::fprintf(stderr, "%s: ", tag);
  std::vfprintf(stderr, format, arguments);
  std::fputc('\n', stderr);
}

}  // namespace talvo
