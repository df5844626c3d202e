#pragma once

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>

#include "analytics/queue/database_handler.h"
#include "tests/analytics/own_process.h"
#include "tests/support/sandbox.h"

namespace talvo::test {

using qrm::analytics::DatabaseHandler;
using qrm::analytics::EventIndex;
using qrm::analytics::EventTexts;
using qrm::analytics::QueueWaits;

inline constexpr QueueWaits kShortWaits = {.takeover = std::chrono::milliseconds(20),
                                           .busyTimeout = std::chrono::milliseconds(1),
                                           .busyPause = std::chrono::milliseconds(1)};

struct QueueReleaser {
  void operator()(DatabaseHandler* handler) const { DatabaseHandler::ReleaseInstance(&handler); }
};
using Queue = std::unique_ptr<DatabaseHandler, QueueReleaser>;

inline Queue openQueue(const QueueWaits& waits = {}) {
  return Queue(DatabaseHandler::GetInstance(waits));
}

// A connection of the test's own to the queue's file.
class Outsider {
 public:
  explicit Outsider(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  ~Outsider() { sqlite3_close(db_); }

  Outsider(const Outsider&) = delete;
  Outsider& operator=(const Outsider&) = delete;

  // All values of all rows, joined by "|".
  std::string run(const std::string& sql) {
    const auto onRow = [](void* out, int count, char** values, char**) {
      auto& text = *static_cast<std::string*>(out);
      for (int i = 0; i < count; ++i) text.append("|").append(values[i] ? values[i] : "NULL");
      return 0;
    };
    std::string text;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), onRow, &text, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    return text.erase(0, 1);
  }

 private:
  sqlite3* db_ = nullptr;
};

class QueueTest : public Sandbox {
 protected:
  QueueTest() { makeFolders(talvoFolder); }

  std::string sql(const std::string& text) const { return Outsider(path).run(text); }
  std::string countWhere(const std::string& condition) const {
    return sql("SELECT count(*) FROM qrm_analytics WHERE " + condition);
  }

  // Pending events whose texts are the numbers from 1.
  void addEvents(int count) const {
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT " +
        std::to_string(count) +
        ") INSERT INTO qrm_analytics (analytics_type, data) SELECT 'Ingest', i FROM n");
  }

  // Needs TALVO_SKIP_UNLESS_OWN_PROCESS.
  std::string log() const { return readFile(inOwnHome("/Library/Logs/wexalib.log")); }

  const std::string talvoFolder = inOwnHome("/Library/Application Support/Talvo");
  const std::string path = talvoFolder + "/WEXA/qrmanalytics.db";
};

}  // namespace talvo::test
