#pragma once

#include <sys/sem.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "talvo/foundation.h"
#include "tests/support/sandbox.h"

namespace talvo::test {

inline constexpr int kLockProject = 11;
inline constexpr std::uintmax_t kRotationSize = 10'485'760;

// The semaphore set of a file, or -1.
inline int setOf(const std::string& path) {
  return ::semget(::ftok(path.c_str(), kLockProject), 0, 0);
}

inline std::vector<std::string> linesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream content(readFile(path));
  for (std::string line; std::getline(content, line);) lines.push_back(line);
  return lines;
}

// The last field of each record.
inline std::vector<std::string> messagesIn(const std::string& path) {
  std::vector<std::string> messages = linesOf(path);
  for (std::string& line : messages) line.erase(0, line.rfind(" | ") + 3);
  return messages;
}

// A file target that is registered for a scope, and a logger for it.
struct OpenLog {
  explicit OpenLog(const std::filesystem::path& path, const char* identifier = "test")
      : target(identifier), logger(identifier) {
    EXPECT_TRUE(target.setLogFile(path.filename().c_str(), path.parent_path().c_str()));
    EXPECT_TRUE(core.registerTarget(&target));
  }
  ~OpenLog() { EXPECT_TRUE(core.unregisterTarget(&target)); }

  // `time` is in milliseconds since 1970.
  void logAt(std::uint64_t time, const char* message) {
    core.log(target.getIdentifier().c_str(), wexa::kInfo, nullptr, nullptr, nullptr, nullptr,
             nullptr, nullptr, message, time);
  }

  // Writes "later" with a time that has the next record check the file's size.
  void letHoursPass() { logAt((std::time(nullptr) + 2 * 3600) * 1000, "later"); }

  wexa::LoggingCore& core = *wexa::LoggingCore::getInstance();
  wexa::LogTargetDefault target;
  wexa::Logger logger;
};

class LogTest : public Sandbox {
 protected:
  LogTest() { makeFolders(folder); }

  wexa::LoggingCore& core = *wexa::LoggingCore::getInstance();
  const std::string folder = at("/logs");
  const std::string path = folder + "/test.log";
};

}  // namespace talvo::test
