#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "talvo/export.h"

namespace talvo {

struct ServiceLibrary {
  std::string name;
  std::string path;
  void* handle = nullptr;  // Of the dynamic loader; null once closed.
  std::map<std::string, void*> symbols;
};

// Knows the folders in which libraries that provide services would be looked for, and closes such
// libraries. Nothing loads one: every service is part of this library.
class ServiceLoader {
 public:
  // The loader of the process, made by the first call. Any thread.
  static ServiceLoader* Instance();
  // Destroys it, which must not overlap with its use. The next Instance makes a new one.
  static void Shutdown();

  ServiceLoader();
  ~ServiceLoader();

  // Resolved and absolute, each once, in the order found.
  const std::vector<std::string>& searchPaths() const { return searchPaths_; }

  void AddSearchPath(const std::string& path);
  static void AddSearchPathFromURL(const std::optional<std::string>& location,
                                   ServiceLoader& loader);

  // A library that cannot be closed keeps its handle and its symbols.
  void CloseLibrary(ServiceLibrary& library) const;

  // Through the default logging service once the loader is the process's. Before that no service
  // can be made, and warnings and worse go to the standard error stream.
  void Log(std::int32_t level, const char* tag, const char* format, ...) const TALVO_PRINTF(4, 5);

 private:
  void BuildSearchPaths();

  std::map<std::string, ServiceLibrary> libraries_;
  std::vector<std::string> searchPaths_;
  std::atomic<bool> useLoggingService_ = false;
};

void LogToStderr(const char* tag, const char* format, va_list arguments) TALVO_PRINTF(2, 0);

}  // namespace talvo
