/*
 * Grows a log to a chosen size, sets off the check of that size by registering, by records with
 * made-up times or by a direct call, and judges the result by the names, sizes and contents left
 * in the folder. A rotation puts the content into a copy named after the time and leaves the log
 * empty under its own name. Where that cannot be done, the log must keep its content and go on
 * taking records. The tests take the copy as the first name in the folder, since the space after
 * "test" sorts before the dot of "test.log".
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/foundation/wexa/log_fixture.h"

namespace talvo::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::MatchesRegex;
using testing::SizeIs;

constexpr char kCopyName[] = "test [0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}-[0-9]{2}-[0-9]{2}\\.log";

class RotationTest : public LogTest {
 protected:
  // Writes one line of exactly `size` bytes, its newline included, so a test can stand one byte
  // below the limit or right on it. Reading the messages back gives this filler as a line of its
  // own.
  void growTo(std::uintmax_t size) const {
    writeFile(path, std::string(size - 1, 'x') + '\n', 0666);
  }

  // Takes every name that a copy could get in the next minutes.
  void takeCopyNames() const {
    const std::time_t now = std::time(nullptr);
    // The names hold whole seconds, so 200 files cover every copy made within 200 seconds of
    // `now`; a test slower than that could find a free name.
    for (std::time_t second = now; second < now + 200; ++second) {
      char name[64];
      std::strftime(name, sizeof name, "/test %m-%d-%Y %H-%M-%S.log", std::localtime(&second));
      writeFile(folder + name, "earlier");
    }
  }
};

TEST_F(RotationTest, HappensAtRegistrationFromTenMebibytesOn) {
  growTo(kRotationSize - 1);
  { const OpenLog log(path); }
  EXPECT_THAT(namesIn(folder), SizeIs(1));

  growTo(kRotationSize);
  const std::string content = readFile(path);
  // The temporary lives to the end of the statement: it registers, which rotates, then logs into
  // the emptied file and leaves.
  OpenLog(path).logger.info("fresh");
  ASSERT_THAT(namesIn(folder), ElementsAre(MatchesRegex(kCopyName), "test.log"));
  // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of filler.
  EXPECT_TRUE(readFile(folder + '/' + namesIn(folder)[0]) == content);
  EXPECT_THAT(messagesIn(path), ElementsAre("fresh"));
}

TEST_F(RotationTest, ACopyIsOpenToNoMoreUsersThanTheLog) {
  ::umask(022);
  for (const mode_t mode : {0640, 0666}) {
    growTo(kRotationSize);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    { const OpenLog log(path); }
    const auto names = namesIn(folder);
    ASSERT_THAT(names, ElementsAre(MatchesRegex(kCopyName), "test.log")) << mode;
    // The umask of 022 takes the write bits from group and others: 0640 stays 0640, and 0666
    // becomes 0644.
    EXPECT_EQ(modeOf(folder + '/' + names[0]), mode & 0644) << mode;
    // The next mode needs a folder without a copy, or it would find two.
    fs::remove(folder + '/' + names[0]);
  }
}

TEST_F(RotationTest, IsCheckedOnceAnHourOfRecordTime) {
  OpenLog log(path);
  // In milliseconds, and five hours ahead, so that the first record lies well over an hour after
  // the registration.
  const std::uint64_t start = (std::time(nullptr) + 5 * 3600) * 1000;
  log.logAt(start, "begins a period");
  log.logAt(start + 3599'000, "checks");
  growTo(kRotationSize);
  // At exactly 3600 seconds this record still leaves a single file; the next one, with the same
  // time, rotates and is then alone in the log.
  log.logAt(start + 3600'000, "ends the period");
  EXPECT_THAT(namesIn(folder), SizeIs(1));
  log.logAt(start + 3600'000, "rotates");
  EXPECT_THAT(namesIn(folder), SizeIs(2));
  EXPECT_THAT(messagesIn(path), ElementsAre("rotates"));
}

TEST_F(RotationTest, OnAFullDiskKeepsTheLogAndNoPartOfACopy) {
  TALVO_SKIP_UNLESS_ISOLATED();
  // The log fills two thirds of the disk, so a full copy beside it cannot fit and must fail part
  // of the way through.
  const SmallDisk disk(folder, kRotationSize * 3 / 2);
  growTo(kRotationSize);
  OpenLog(path).logger.info("still logging");
  EXPECT_THAT(namesIn(folder), ElementsAre("test.log"));
  EXPECT_GT(fs::file_size(path), kRotationSize);
}

TEST_F(RotationTest, CopiesASparseLogInTheRoomOfItsData) {
  constexpr off_t kSize = off_t{1} << 28;
  constexpr std::string_view kHead = "head\n";
  constexpr std::string_view kTail = "tail\n";
  const auto room = [](const std::string& file) {
    struct stat status {};
    // st_blocks counts units of 512 bytes that are really allocated, so holes add nothing, unlike
    // in the file's size.
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return static_cast<std::uintmax_t>(status.st_blocks) * 512;
  };
  const auto piece = [](const std::string& file, off_t offset, std::size_t size) {
    std::string text(size, '\0');
    const int descriptor = ::open(file.c_str(), O_RDONLY);
    EXPECT_EQ(::pread(descriptor, text.data(), size, offset), static_cast<ssize_t>(size)) << file;
    ::close(descriptor);
    return text;
  };

  // The log is open to every user, who may make it as large as the file system allows.
  writeFile(path, "", 0666);
  EXPECT_TRUE(asUnprivileged([&] {
    const int descriptor = ::open(path.c_str(), O_WRONLY);
    EXPECT_EQ(::pwrite(descriptor, kHead.data(), kHead.size(), 0), 5);
    // The tail ends at 256 MiB, and everything between it and the five bytes of the head is a
    // hole.
    EXPECT_EQ(::pwrite(descriptor, kTail.data(), kTail.size(), kSize - 5), 5);
    EXPECT_EQ(::close(descriptor), 0);
  }));
  if (room(path) >= kRotationSize) GTEST_SKIP() << "the file system keeps no holes";

  OpenLog(path).logger.info("fresh");
  const auto names = namesIn(folder);
  ASSERT_THAT(names, ElementsAre(MatchesRegex(kCopyName), "test.log"));
  const std::string copy = folder + '/' + names[0];
  EXPECT_EQ(fs::file_size(copy), kSize);
  EXPECT_LT(room(copy), std::uintmax_t{1} << 20);
  EXPECT_EQ(piece(copy, 0, 5), kHead);
  EXPECT_EQ(piece(copy, kSize - 5, 5), kTail);
  // The hole must still read as zeros in the copy.
  EXPECT_EQ(piece(copy, kSize / 2, 5), std::string(5, '\0'));
  EXPECT_THAT(messagesIn(path), ElementsAre("fresh"));
}

TEST_F(RotationTest, NeverOverwritesAnEarlierCopy) {
  takeCopyNames();
  growTo(kRotationSize);
  OpenLog log(path);
  // Registration has already met the taken names, and a direct call must fail on them too, with
  // the log left whole.
  EXPECT_FALSE(log.target.renameLogFile());
  EXPECT_EQ(fs::file_size(path), kRotationSize);
  for (const std::string& name : namesIn(folder)) {
    if (name == "test.log") continue;
    EXPECT_TRUE(readFile(folder + '/' + name) == "earlier") << name;
    fs::remove(folder + '/' + name);
  }
  // This logs a record of its own, which goes into the copy; the record after it is the one that
  // rotates.
  log.letHoursPass();
  log.logger.info("next check");
  EXPECT_THAT(messagesIn(path), ElementsAre("next check"));
}

TEST_F(RotationTest, AStreamThatCouldNotBeReopenedIsTriedForTheNextRecord) {
  struct Unreliable : wexa::LogTargetDefault {
    using LogTargetDefault::LogTargetDefault;
    // Stands in for a file that cannot be opened, while the rest of the target works as usual.
    bool SetStreamHandle(wexa::LogStream& stream) override {
      return opens && LogTargetDefault::SetStreamHandle(stream);
    }
    bool opens = true;
  } target("unreliable");
  ASSERT_TRUE(target.setLogFile("test.log", folder.c_str()));
  ASSERT_TRUE(core.registerTarget(&target));
  wexa::Logger logger("unreliable");

  growTo(kRotationSize);
  target.opens = false;
  // False although the log has been emptied, because no stream could be opened on it afterwards.
  EXPECT_FALSE(target.SegmentLogFile(false));
  logger.info("lost");
  target.opens = true;
  logger.info("kept");
  EXPECT_THAT(messagesIn(path), ElementsAre("kept"));
  EXPECT_TRUE(core.unregisterTarget(&target));
}

TEST_F(RotationTest, RenamingTakesTheStreamAlong) {
  OpenLog log(path);
  ASSERT_TRUE(log.target.renameLogFile());
  log.logger.info("follows");
  // Unlike a rotation, this moves the file itself, so no "test.log" remains and the open stream
  // writes on under the new name.
  EXPECT_THAT(namesIn(folder), ElementsAre(MatchesRegex(kCopyName)));
  EXPECT_THAT(messagesIn(log.target.getRenamedFilePath()), ElementsAre("follows"));
  EXPECT_FALSE(log.target.SegmentLogFile(false));
}

TEST_F(RotationTest, ManyProcessesAndThreadsLoseAndTearNoRecord) {
  constexpr int kProcesses = 8;
  constexpr int kThreads = 3;
  constexpr int kRecords = 300;
  const auto message = [](int writer, int record) {
    return std::to_string(writer) + '.' + std::to_string(record) + std::string(100, '-');
  };
  // The limit is reached half-way, and every record is an hour after the last, so each one checks.
  growTo(kRotationSize - 600'000);
  const std::uint64_t start = std::time(nullptr);
  ASSERT_TRUE(inProcesses(kProcesses, [&](int process) {
    OpenLog log(path);
    std::atomic<int> hours = 0;
    // Declared after `log` and `hours`, so the threads are joined before either of them is
    // destroyed.
    std::vector<std::jthread> threads;
    // Numbers are unique across processes: process 2 has writers 6, 7 and 8.
    for (int writer = process * kThreads; std::ssize(threads) < kThreads; ++writer) {
      threads.emplace_back([&, writer] {
        for (int record = 0; record < kRecords; ++record) {
          log.logAt((start + ++hours * 3600) * 1000, message(writer, record).c_str());
        }
      });
    }
  }));

  ASSERT_THAT(namesIn(folder), SizeIs(2));
  auto found = messagesIn(folder + '/' + namesIn(folder)[0]);
  // Drops the line of filler, which went into the copy ahead of the records.
  found.erase(found.begin());
  std::ranges::copy(messagesIn(path), std::back_inserter(found));
  std::vector<std::string> expected;
  for (int writer = 0; writer < kProcesses * kThreads; ++writer) {
    for (int record = 0; record < kRecords; ++record) expected.push_back(message(writer, record));
  }
  // The order among writers is not fixed, so both lists are sorted; a lost, doubled or torn record
  // still makes them differ.
  std::ranges::sort(found);
  std::ranges::sort(expected);
  EXPECT_EQ(found, expected);
  // The last process to leave the lock must have removed its semaphore set.
  EXPECT_EQ(setOf(path), -1);
}

}  // namespace
}  // namespace talvo::test
