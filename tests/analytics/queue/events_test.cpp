#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "tests/analytics/queue/queue_fixture.h"

namespace talvo::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::Pair;

EventTexts fetch(const Queue& queue, std::int64_t limit = -1, std::string_view type = "Ingest") {
  EventTexts events;
  EXPECT_EQ(queue->fetchEvents(events, type, limit), 0);
  return events;
}

TEST_F(QueueTest, StoresTextsAsTheyAre) {
  const Queue queue = openQueue();
  const std::string hostile = "'); DROP TABLE qrm_analytics; -- %s";
  const std::string data = hostile + '\0' + "\xFF\n";
  ASSERT_EQ(queue->queueEvent(data, hostile, hostile), 0);
  ASSERT_EQ(queue->queueEvent({}, "Ingest", "Mirel"), 0);

  EXPECT_THAT(sql("SELECT * FROM qrm_analytics WHERE `index` = 2"),
              testing::MatchesRegex(R"(2\|Ingest\|\| 2[-0-9]{9}T[:0-9]{8}\.000Z\|Mirel\|0\|0)"));
  EXPECT_THAT(fetch(queue, -1, hostile), ElementsAre(Pair(1, data)));
}

TEST_F(QueueTest, NeitherTakesNorLeasesATextLongerThanAnUploadCarries) {
  const Queue queue = openQueue();
  const std::string longest(qrm::analytics::kMaxEventBytes, 'x');
  EXPECT_EQ(queue->queueEvent(longest, "Ingest", "Mirel"), 0);
  EXPECT_EQ(queue->queueEvent(longest + 'x', "Ingest", "Mirel"), 1);
  EXPECT_EQ(countWhere("1"), "1");

  // Rows that another writer left: too long as text and as a blob, around short ones.
  sql("INSERT INTO qrm_analytics (analytics_type, data) VALUES "
      "('Ingest', printf('%.*c', 40961, 'y')), ('Ingest', 'a'), "
      "('Ingest', zeroblob(100000)), ('Ingest', 7), ('Ingest', 'b')");
  EXPECT_THAT(fetch(queue, 3), ElementsAre(Pair(1, longest), Pair(3, "a"), Pair(5, "7")));
  EXPECT_EQ(sql("SELECT `index` FROM qrm_analytics"), "1|3|5|6");
}

TEST_F(QueueTest, LeasesEachEventOnceUntilItsLeaseEnds) {
  const Queue queue = openQueue();
  addEvents(30);
  EXPECT_THAT(fetch(queue, 0), IsEmpty());
  EXPECT_EQ(fetch(queue, 25).size(), 25);
  EXPECT_EQ(countWhere("seentime > unixepoch() - 300"), "25");
  EXPECT_EQ(fetch(queue, 25LL * UINT32_MAX).size(), 5);
  EXPECT_THAT(fetch(queue), IsEmpty());

  sql("UPDATE qrm_analytics SET seentime = unixepoch() - 540 WHERE `index` = 1;"
      "UPDATE qrm_analytics SET seentime = unixepoch() - 601 WHERE `index` = 2;"
      "UPDATE qrm_analytics SET seentime = NULL, data = NULL WHERE `index` = 3");
  EventTexts events = {{2, "replaced"}, {99, "kept"}};
  EXPECT_EQ(queue->fetchEvents(events, "Ingest", 25), 0);
  EXPECT_THAT(events, ElementsAre(Pair(2, "2"), Pair(3, ""), Pair(99, "kept")));
}

TEST_F(QueueTest, DropsAnEventWhenItIsSentOrAtItsFiftyFirstFailure) {
  const Queue queue = openQueue();
  addEvents(3);
  EXPECT_EQ(queue->updateEventStatus({}, true), 2);
  EXPECT_EQ(queue->updateEventStatus({1, 77}, true), 0);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(queue->updateEventStatus({2, 2}, false), 0);
  EXPECT_EQ(sql("SELECT `index`, failure_count FROM qrm_analytics"), "2|50|3|0");
  EXPECT_EQ(queue->updateEventStatus({2}, false), 0);
  EXPECT_EQ(sql("SELECT `index` FROM qrm_analytics"), "3");
}

TEST_F(QueueTest, HandlesAnyNumberOfEvents) {
  const Queue queue = openQueue();
  addEvents(40'001);
  std::vector<EventIndex> indices;
  for (const auto& [index, text] : fetch(queue, 40'000)) indices.push_back(index);
  EXPECT_EQ(queue->updateEventStatus(indices, false), 0);
  EXPECT_EQ(countWhere("seentime > 0 AND failure_count = 1"), "40000");
  EXPECT_EQ(queue->updateEventStatus(indices, true), 0);
  EXPECT_EQ(countWhere("1"), "1");
}

// The console user fills every interior page on the left edge of the table with copies of its first
// cell, each leading one level down that way, so that a scan meets the first leaf's rows again and
// again: a few hundred thousand rows become tens of millions.
TEST_F(QueueTest, ALeaseOverATreeThatRepeatsItsRowsTakesNone) {
  openQueue();
  addEvents(200'000);
  std::string file = readFile(path);
  const std::size_t pageSize = std::stoul(sql("PRAGMA page_size"));
  const auto number = [&](std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int byte = 0; byte < size; ++byte)
      value = value << 8 | static_cast<unsigned char>(file[at + byte]);
    return value;
  };
  const auto put = [&](std::size_t at, int size, std::uint32_t value) {
    for (int byte = size - 1; byte >= 0; --byte, value >>= 8)
      file[at + byte] = static_cast<char>(value);
  };
  constexpr unsigned char kInteriorTablePage = 0x05;
  int levels = 0;
  for (std::uint32_t page =
           std::stoul(sql("SELECT rootpage FROM sqlite_schema WHERE name = 'qrm_analytics'"));
       static_cast<unsigned char>(file[(page - 1) * pageSize]) == kInteriorTablePage; ++levels) {
    const std::size_t start = (page - 1) * pageSize;
    const std::size_t first = start + number(start + 12, 2);
    std::size_t length = 5;  // The child's number and the last byte of the rowid.
    while ((file[first + length - 1] & 0x80) != 0) ++length;
    const std::string cell = file.substr(first, length);
    const std::size_t copies = (pageSize - 12) / (2 + cell.size());
    for (std::size_t copy = 0; copy < copies; ++copy) {
      const std::size_t at = pageSize - (copy + 1) * cell.size();
      file.replace(start + at, cell.size(), cell);
      put(start + 12 + 2 * copy, 2, at);
    }
    put(start + 1, 2, 0);
    put(start + 3, 2, copies);
    put(start + 5, 2, pageSize - copies * cell.size());
    file[start + 7] = 0;
    page = number(first, 4);
    put(start + 8, 4, page);
  }
  ASSERT_GE(levels, 2);
  writeFile(path, file, 0600);

  const Queue queue = openQueue();
  EventTexts events;
  struct rusage before {};
  ::getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(queue->fetchEvents(events, "Ingest", 25LL * UINT32_MAX), 9);
  EXPECT_THAT(events, IsEmpty());
  struct rusage after {};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 << 10) << "KiB";
}

TEST_F(QueueTest, AFailedPurgeIsOnlyLogged) {
  TALVO_SKIP_UNLESS_OWN_PROCESS();
  const Queue queue = openQueue();
  addEvents(1);
  sql("UPDATE qrm_analytics SET failure_count = 50");
  // The purge reads every row, and the last page of the console user's other rows is damaged. The
  // queue cannot purge then, but can still count a failure against a row that it finds by its key.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 100) "
      "INSERT INTO qrm_analytics (analytics_type, data) SELECT 'Other', printf('%.1000c', 'x') "
      "FROM n");
  const auto size = std::filesystem::file_size(path);
  std::fstream(path, std::ios::in | std::ios::out | std::ios::binary)
      .seekp(static_cast<std::streamoff>(size - 4096))
      .write("\xFF\xFF\xFF\xFF", 4);

  EXPECT_EQ(queue->updateEventStatus({1}, false), 0);
  EXPECT_THAT(log(), HasSubstr("Failed to delete failed events, error occured 9"));
  EXPECT_EQ(sql("SELECT failure_count FROM qrm_analytics WHERE `index` = 1"), "51");
  EXPECT_EQ(queue->updateEventStatus({1}, true), 0);
  EXPECT_EQ(sql("SELECT count(*) FROM qrm_analytics WHERE `index` = 1"), "0");
}

TEST_F(QueueTest, ALockedFileChangesNothingAndLeavesNoTransactionOpen) {
  TALVO_SKIP_UNLESS_OWN_PROCESS();
  const Queue queue = openQueue(kShortWaits);
  addEvents(1);
  // A reader lets each operation get as far as its commit.
  for (const char* lock : {"BEGIN EXCLUSIVE", "BEGIN; SELECT * FROM qrm_analytics"}) {
    Outsider other(path);
    other.run(lock);
    EventTexts events;
    EXPECT_EQ(queue->queueEvent("private", "Ingest", "Mirel"), 8);
    EXPECT_EQ(queue->updateEventStatus({1}, true), 8);
    EXPECT_EQ(queue->fetchEvents(events, "Ingest", 25), 8);
    EXPECT_THAT(events, IsEmpty());
  }
  EXPECT_EQ(sql("BEGIN EXCLUSIVE; SELECT data, seentime FROM qrm_analytics"), "1|0");
  EXPECT_EQ(queue->queueEvent("2", "Ingest", "Mirel"), 0);
  EXPECT_EQ(countWhere("1"), "2");

  EXPECT_THAT(log(), HasSubstr("error :5 errorMsg: database is locked"));
  EXPECT_THAT(log(), HasSubstr("Sql Query Failed INSERT"));
  EXPECT_THAT(log(), Not(HasSubstr("private")));
}

TEST_F(QueueTest, AFullDiskRefusesNewEventsAndKeepsTheOld) {
  TALVO_SKIP_UNLESS_ISOLATED();
  SmallDisk disk(talvoFolder);
  const Queue queue = openQueue();
  ASSERT_EQ(queue->queueEvent("old", "Ingest", "Mirel"), 0);
  disk.fill();
  EventTexts events;
  EXPECT_EQ(queue->queueEvent("refused", "Ingest", "Mirel"), 3);
  EXPECT_EQ(queue->fetchEvents(events, "Ingest", 25), 3);
  disk.makeRoom();
  EXPECT_THAT(fetch(queue), ElementsAre(Pair(1, "old")));
}

TEST_F(QueueTest, AcknowledgesNothingOnceItsFileIsGoneAndSparesTheNextOnesJournal) {
  const Queue queue = openQueue();
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_EQ(queue->queueEvent("lost", "Ingest", "Mirel"), 6);

  // Without syncing, the journal is at once what it otherwise is only in the middle of a commit.
  Outsider other(path);
  other.run("CREATE TABLE t (a); PRAGMA synchronous = OFF; BEGIN; INSERT INTO t VALUES (1)");
  EventTexts events;
  EXPECT_EQ(queue->queueEvent("lost", "Ingest", "Mirel"), 6);
  EXPECT_EQ(queue->fetchEvents(events, "Ingest", 25), 6);
  EXPECT_EQ(queue->updateEventStatus({1}, true), 6);
  EXPECT_TRUE(exists(path + "-journal"));
  other.run("COMMIT");
}

}  // namespace
}  // namespace talvo::test
