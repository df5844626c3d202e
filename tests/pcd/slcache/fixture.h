// What the cache store's tests share: a handle with plain answers, and the texts of documents.
#pragma once

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "pcd/slcache/log.h"
#include "pcd/slcache/slcache.h"
#include "tests/support/sandbox.h"

namespace talvo::test {

using namespace slcache;
using Names = std::vector<std::string>;

// A failure is answered as this text, in the place of the value or the names.
inline std::string failure(SLCacheStatus status) {
  return "status " + std::to_string(status);
}

// A handle that is closed without a commit. The hive is "abc" unless another is named.
class Cache {
 public:
  Cache() { EXPECT_EQ(SLCacheOpen(0, &handle_), kOk); }
  ~Cache() { EXPECT_EQ(SLCacheClose(handle_, false), kOk); }

  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  SLCache* handle() { return handle_; }

  SLCacheStatus set(const std::string& key, const std::string& value, const char* hive = "abc") {
    return SLCacheSetValue(handle_, hive, key.c_str(), value.c_str());
  }
  SLCacheStatus remove(const std::string& key) {
    return SLCacheDeleteKeyInSubDomain(handle_, "abc", key.c_str());
  }
  SLCacheStatus removeHive() { return SLCacheDeleteSubDomain(handle_, "abc"); }
  SLCacheStatus commit() { return SLCacheCommit(handle_); }

  // Sets and commits.
  SLCacheStatus put(const std::string& key, const std::string& value, const char* hive = "abc") {
    const SLCacheStatus status = set(key, value, hive);
    return status == kOk ? commit() : status;
  }

  std::string get(const std::string& key, const char* hive = "abc") {
    const char* value = nullptr;
    const SLCacheStatus status = SLCacheGetValue(handle_, hive, key.c_str(), &value);
    return status == kOk ? value : failure(status);
  }
  Names keys() { return takeList(SLCacheGetAllKeysFromSubDomain(handle_, "abc", &list_)); }
  Names hives() { return takeList(SLCacheGetAllSubDomains(handle_, &list_)); }

 private:
  Names takeList(SLCacheStatus status) {
    if (status != kOk) return {failure(status)};
    Names names;
    for (char** name = list_; *name != nullptr; ++name) names.emplace_back(*name);
    EXPECT_EQ(SLCacheFreeStringList(handle_, &list_), kOk);
    EXPECT_EQ(list_, nullptr);
    return names;
  }

  SLCache* handle_ = nullptr;
  char** list_ = nullptr;
};

// The cache store's last message while this lives, as its level and text. Recording it allocates
// nothing, so that it also works where memory has run out.
class LastMessage {
 public:
  LastMessage() { setLogCallback(record); }
  ~LastMessage() { setLogCallback(nullptr); }

  LastMessage(const LastMessage&) = delete;
  LastMessage& operator=(const LastMessage&) = delete;

  std::string text() const { return line_; }

 private:
  static void record(std::int32_t level, const char* text) {
    std::snprintf(line_, sizeof line_, "%d %s", level, text);
  }

  static inline char line_[1100] = {};
};

class CacheFixture : public Sandbox {
 protected:
  static std::string key(const std::string& id, const std::string& content) {
    return "<key id=\"" + id + "\">" + content + "</key>";
  }

  // The document of the hive "abc", with the time stamp 1.
  static std::string document(const std::string& keys, const std::string& version = "2") {
    return R"(<SLCInfo><node id="__SLCMeta__">)" + key("VERSION", version) + key("IsValid", "1") +
           key("TimeStamp", "1") + R"(</node><node id="abc">)" + keys + "</node></SLCInfo>";
  }

  // The file of that hive, with a time stamp of our days turned into 1.
  std::string stored() const {
    return std::regex_replace(readFile(primary), std::regex(R"(Stamp">\d{10}<)"), R"(Stamp">1<)");
  }

  void allowMirror() const { makeFolders(inTalvoFolder("/SLData")); }

  const std::string folder = inTalvoFolder("/SLCache");
  const std::string primary = folder + "/YWJj.slc";
  const std::string mirror = inTalvoFolder("/SLData/SLCache/YWJj.slc");
};

}  // namespace talvo::test
