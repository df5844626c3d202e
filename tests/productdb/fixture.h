// What the tests of the product databases share.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "talvo/productdb.h"
#include "tests/support/sandbox.h"

namespace talvo::test {

inline constexpr int kReadOnly = SQLITE_OPEN_READONLY;
inline constexpr int kReadWrite = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
inline constexpr gid_t kAdminGroup = 80;

inline std::vector<std::string> entriesOf(const char* const* list) {
  std::vector<std::string> entries;
  while (*list != nullptr) entries.emplace_back(*list++);
  return entries;
}

inline TarniDataStore openStore(const std::string& path, TarniSchemaTable schemas,
                                schemaType type = schemaTypePcd, int flags = kReadWrite) {
  const std::size_t slash = path.rfind('/');
  return {path.substr(0, slash), path.substr(slash + 1), schemas, false, true, type, true, flags};
}

// A store that takes the file as it is, and can be asked to load versions.
inline TarniDataStore openUnmanaged(const std::string& path, TarniSchemaTable schemas = nullptr) {
  const std::size_t slash = path.rfind('/');
  return {path.substr(0, slash),
          path.substr(slash + 1),
          schemas,
          false,
          true,
          schemaTypePcd,
          false,
          kReadWrite};
}

// Another process that has run the statements, and holds whatever locks they took. Start it before
// this process opens the file: a forked SQLite would believe that it holds the parent's locks.
class OtherProcess {
 public:
  OtherProcess(const std::string& path, const std::string& statements)
      : process_([&] {
          const TarniDataStore store = openUnmanaged(path);
          EXPECT_EQ(sqlite3_exec(store.db, statements.c_str(), nullptr, nullptr, nullptr),
                    SQLITE_OK);
          ready_.open();
          proceed_.wait();
          ::usleep(kLingerMicroseconds);
          EXPECT_EQ(sqlite3_exec(store.db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        }) {
    ready_.wait();
  }

  // Lets it commit in a moment, so that the caller can be waiting for the lock by then.
  void commitSoon() { proceed_.open(); }
  testing::AssertionResult committed() {
    proceed_.open();
    return process_.succeeded();
  }
  void kill() { process_.kill(); }

 private:
  static constexpr useconds_t kLingerMicroseconds = 200'000;

  Gate ready_;
  Gate proceed_;
  ChildProcess process_;
};

}  // namespace talvo::test
