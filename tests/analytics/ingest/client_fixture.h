// A host's view of the analytics client, and a look at what it leaves in the queue and the log.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "talvo/analytics.h"
#include "tests/support/dispatch_table.h"
#include "tests/support/sandbox.h"

namespace talvo::test {

using namespace qrm::analytics;

class ClientFixture : public Sandbox {
 protected:
  ClientFixture() { makeFolders(inOwnHome("/Library/Application Support/Talvo")); }
  ~ClientFixture() override { release(30'000); }

  // Replaces the client by one that has an identity.
  void create(const InitParams& parameters = {kCallerMirel, "project", "halcyra", ""}) {
    release(30'000);
    client = createInstance(parameters, 0);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->setDeviceGuid("device"), 0);
  }

  int release(std::uint32_t timeoutMs) { return releaseInstance(&client, 0, timeoutMs); }

  std::string queuePath() const {
    return inOwnHome("/Library/Application Support/Talvo/WEXA/qrmanalytics.db");
  }

  // The first column of each row.
  std::vector<std::string> sql(const std::string& statement) const {
    return sqlIn(queuePath(), statement);
  }

  static std::vector<std::string> sqlIn(const std::string& path, const std::string& statement) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 30'000);
    std::vector<std::string> rows;
    const auto onRow = [](void* out, int, char** values, char**) {
      static_cast<std::vector<std::string>*>(out)->emplace_back(values[0]);
      return 0;
    };
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), onRow, &rows, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }

  std::string log() const { return readFile(inOwnHome("/Library/Logs/wexalib.log")); }

  AnalyticsClient* client = nullptr;
};

}  // namespace talvo::test
