#include <sys/stat.h>

#include <filesystem>

#include "tests/analytics/queue/queue_fixture.h"
#include "tests/support/semaphores.h"

namespace talvo::test {
namespace {

using testing::HasSubstr;

constexpr const char* kSemaphores[] = {"/AnalyticsInstanceSemaphore", "/AnalyticsQueueSemaphore"};

TEST_F(QueueTest, CreatesOnlyWhatIsMissing) {
  const std::string schema =
      "CREATE TABLE `qrm_analytics` (`index` INTEGER PRIMARY KEY AUTOINCREMENT, `analytics_type` "
      "TEXT, `data` TEXT, `datetime` INTEGER, `client` TEXT, `failure_count` INTEGER DEFAULT 0, "
      "`seentime` INTEGER DEFAULT 0)|"
      "CREATE TABLE `qrm_metadata` ( `name` varchar(100), `value` TEXT )";
  ASSERT_EQ(openQueue()->queueEvent("kept", "Ingest", "Mirel"), 0);
  EXPECT_EQ(modeOf(talvoFolder + "/WEXA"), 0755);
  EXPECT_EQ(sql("SELECT sql FROM sqlite_master WHERE name LIKE 'qrm%' ORDER BY name"), schema);

  for (const char* change : {"", "DROP TABLE qrm_metadata"}) {
    sql(change);
    EXPECT_TRUE(openQueue());
    EXPECT_EQ(sql("SELECT * FROM qrm_metadata; SELECT data FROM qrm_analytics"),
              "SchemaVersion|1.0|kept");
  }
}

TEST_F(QueueTest, CountsOnlyTheReferencesThatItHandsOut) {
  TALVO_SKIP_UNLESS_OWN_PROCESS();
  std::filesystem::remove(talvoFolder);
  EXPECT_FALSE(openQueue());
  EXPECT_THAT(log(), HasSubstr("Unable to create directory " + talvoFolder + "/WEXA\n"));
  EXPECT_THAT(log(), HasSubstr("while creating DB session, Error: 3\n"));
  for (const char* semaphore : kSemaphores) EXPECT_FALSE(semaphoreSet(semaphore));

  makeFolders(talvoFolder);
  const mode_t formerMask = ::umask(077);
  DatabaseHandler* first = DatabaseHandler::GetInstance();
  ::umask(formerMask);
  DatabaseHandler* second = DatabaseHandler::GetInstance();
  DatabaseHandler::ReleaseInstance(&first);
  EXPECT_EQ(first, second);
  for (const char* semaphore : kSemaphores) EXPECT_EQ(semaphoreMode(semaphore), 0777);

  DatabaseHandler::ReleaseInstance(&second);
  EXPECT_EQ(second, nullptr);
  for (const char* semaphore : kSemaphores) EXPECT_FALSE(semaphoreSet(semaphore));
  for (DatabaseHandler** spent : {&first, &second}) DatabaseHandler::ReleaseInstance(spent);
  DatabaseHandler::ReleaseInstance(nullptr);
}

TEST_F(QueueTest, ADamagedFileGivesWayToAFreshOne) {
  ASSERT_TRUE(openQueue());
  const std::string sound = readFile(path);
  for (const std::string& damaged : {std::string(4096, 'x'), sound.substr(0, 200)}) {
    writeFile(path, damaged);
    EXPECT_FALSE(openQueue());
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(openQueue());
  }
}

TEST_F(QueueTest, ABusyFileStays) {
  TALVO_SKIP_UNLESS_OWN_PROCESS();
  ASSERT_EQ(openQueue()->queueEvent("kept", "Ingest", "Mirel"), 0);
  {
    Outsider other(path);
    other.run("BEGIN EXCLUSIVE");
    EXPECT_FALSE(openQueue(kShortWaits));
  }
  EXPECT_THAT(log(), HasSubstr("Error while updating schema 8"));
  EXPECT_EQ(sql("SELECT data FROM qrm_analytics"), "kept");
}

TEST_F(QueueTest, RefusesAFifoForTheFileOrItsJournal) {
  TALVO_SKIP_UNLESS_OWN_PROCESS();
  ASSERT_TRUE(openQueue());
  makeFifo(path + "-journal");
  EXPECT_FALSE(openQueue());
  std::filesystem::rename(path + "-journal", path);
  EXPECT_FALSE(openQueue());
  EXPECT_THAT(log(), HasSubstr("while creating DB session, Error: 6\n"));
}

TEST_F(QueueTest, AFifoPlantedBesideAnOpenQueueDoesNotBlockIt) {
  ChildProcess host([&] {
    ::alarm(60);
    const Queue queue = openQueue();
    ASSERT_TRUE(queue);
    for (const char* suffix : {"-journal", "-wal"}) {
      makeFifo(path + suffix);
      EXPECT_EQ(queue->queueEvent("refused", "Ingest", "Mirel"), 6) << suffix;
      std::filesystem::remove(path + suffix);
      EXPECT_EQ(queue->queueEvent("taken", "Ingest", "Mirel"), 0) << suffix;
    }
  });
  EXPECT_TRUE(host.succeeded());
}

TEST_F(QueueTest, RootWorksWithTheRightsOfTheConsoleUser) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string home = logInAtConsole();
  const std::string folder = home + "/Library/Application Support/Talvo/WEXA";
  makeFolders(home + "/Library/Application Support/Talvo");
  giveToUnprivileged(home);

  EXPECT_EQ(openQueue()->queueEvent("by root", "Ingest", "Mirel"), 0);
  EXPECT_TRUE(asUnprivileged([] {
    const Queue queue = openQueue();
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue->queueEvent("by the user", "Ingest", "Mirel"), 0);
  }));

  // Root could still make the journal in a folder that is closed to the user.
  Queue queue = openQueue();
  makeFolders(folder, 0555);
  EventTexts events;
  EXPECT_EQ(queue->queueEvent("refused", "Ingest", "Mirel"), 6);
  EXPECT_EQ(queue->fetchEvents(events, "Ingest", 25), 6);
  EXPECT_EQ(queue->updateEventStatus({1}, true), 6);
  queue.reset();

  writeFile(at("/roots/qrmanalytics.db"), std::string(4096, 'x'));
  std::filesystem::rename(folder, folder + ".old");
  std::filesystem::create_symlink(at("/roots"), folder);
  EXPECT_FALSE(openQueue());
  EXPECT_TRUE(exists(at("/roots/qrmanalytics.db")));
}

}  // namespace
}  // namespace talvo::test
