/*
 * Runs LogTargetDefault against real files in a sandbox and reads back what it wrote. Most tests
 * open a target through OpenLog, which sets the file and registers the target, log through a
 * Logger or straight through the core, and compare lines, modes, owners or folder contents. The
 * later tests act as root while another user owns the console: they check that files in that
 * user's home are handled with the user's rights, also when links lead out of the home. Rotation
 * is provoked with files of exactly kRotationSize bytes.
 */
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <thread>

#include "tests/foundation/wexa/log_fixture.h"

namespace talvo::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;
using testing::MatchesRegex;

// Leaves root as it is on a network's disk that does not trust it: bound by the modes.
void giveUpRootsFileRights() {
  __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3];
  ASSERT_EQ(::syscall(SYS_capget, &header, sets), 0);
  // Both capabilities lie in the first of the two 32-bit sets. They leave the permitted set too,
  // so the process cannot take them back.
  sets[0].permitted &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
  // The effective set has to stay within the permitted one, or capset refuses the change.
  sets[0].effective &= sets[0].permitted;
  ASSERT_EQ(::syscall(SYS_capset, &header, sets), 0);
}

class LogTargetTest : public LogTest {
 protected:
  const std::string logs = inOwnHome("/Library/Logs");
  // Taken on the thread that builds the fixture, so it fits records logged from the test body but
  // not from other threads or children.
  const std::string thread = std::to_string(::gettid());
};

TEST_F(LogTargetTest, WritesOneLineOfFieldsForEachRecord) {
  ::setenv("TZ", "EAST-2", 1);
  ::tzset();
  OpenLog log(path);
  // POSIX counts zones westward, so EAST-2 is two hours ahead of UTC: 1'000'042 ms is 16 min 40 s
  // and 42 ms, shown as 02:16:40:042. Without arguments the text is not a format, and `%s` stays
  // as it is.
  log.logAt(1'000'042, "100%s verbatim");
  log.logAt(1'000'900, nullptr);
  log.logAt(1'001'005, "next second");
  // 35 lies between INFO at 30 and WARN at 40 and has no name of its own, so it is printed as ALL.
  wexa::Logger("test", "s", "d", "sd", "c").log(wexa::Log_Level{35}, "code", "ctx", "%d%%", 7);

  // Null fields and a null message leave empty columns rather than fewer, so the thread id keeps
  // its place.
  const std::string empty = " | [INFO] |  |  |  |  |  |  | " + thread + " | ";
  const auto lines = linesOf(path);
  ASSERT_THAT(
      lines,
      ElementsAre("01/01/70 02:16:40:042" + empty + "100%s verbatim",
                  "01/01/70 02:16:40:900" + empty, "01/01/70 02:16:41:005" + empty + "next second",
                  EndsWith(" | [ALL] | s | d | sd | c | code | ctx | " + thread + " | 7%")));
  // The third number is the year; a first digit from 2 to 6 tells the current time from the 1970
  // of the records above.
  EXPECT_THAT(lines[3], MatchesRegex("../../[2-6]. ..:..:..:[0-9]{3} .*"));
}

TEST_F(LogTargetTest, NamesTheLevelsAndDropsThoseBelowTheThreshold) {
  OpenLog log(path);
  // One below INFO at 30, where the threshold stands until setLogLevel changes it.
  log.logger.log(wexa::Log_Level{29}, "", "", "below");
  log.logger.info("at");
  log.target.setLogLevel(wexa::kTrace);
  log.logger.trace("t");
  log.logger.debug("d");
  log.logger.warn(nullptr, "w");
  log.logger.error("7", "e");
  log.logger.fatal("8", "f");
  log.logger.log(wexa::kNone, nullptr, nullptr, "n");
  const auto record = [&](const std::string& level, const char* code, const char* message) {
    return EndsWith('[' + level + "] |  |  |  |  | " + code + " |  | " + thread + " | " + message);
  };
  EXPECT_THAT(linesOf(path), ElementsAre(record("INFO", "", "at"), record("TRACE", "", "t"),
                                         record("DEBUG", "", "d"), record("WARN", "", "w"),
                                         record("ERROR", "7", "e"), record("FATAL", "8", "f"),
                                         record("NONE", "", "n")));
}

TEST_F(LogTargetTest, HidesTokensAndCutsLongMessages) {
  OpenLog log(path);
  log.target.setLogLevel(wexa::kError);
  // Below the ERROR threshold the record is dropped before its token matters, so it must not leave
  // a notice either.
  log.logger.info("eyJa.eyJb");
  // The token comes about only when the arguments are filled in, so the finished message has to be
  // searched. The notice that replaces it is a WARN and appears despite the ERROR threshold.
  log.logger.error("", "bearer %s.%s", "eyJa", "eyJb");
  log.logger.error("", "only .eyJ");
  // 5000 characters are cut to 4094.
  log.logger.error("", "%s", std::string(5000, 'x').c_str());
  ASSERT_THAT(messagesIn(path), ElementsAre("Found access/device token. Log skipped.", "only .eyJ",
                                            std::string(4094, 'x')));
  EXPECT_THAT(linesOf(path)[0], testing::HasSubstr("[WARN]"));
}

TEST_F(LogTargetTest, NamesEachThreadAlsoAfterAForkButNotOnAnOldSystem) {
  writeFile(at("/etc/os-release"), "VERSION_ID=10.6\n");
  OpenLog log(path);
  log.logger.info("parent");
  std::string otherThread;
  std::jthread([&] {
    otherThread = std::to_string(::gettid());
    log.logger.info("other");
  }).join();
  ChildProcess child([&] { log.logger.info("child"); });
  // A child's first thread has the process id as its thread id. An id remembered from before the
  // fork would show the parent's instead.
  const std::string childThread = std::to_string(child.id());
  ASSERT_TRUE(child.succeeded());
  log.logger.info("parent again");
  writeFile(at("/etc/os-release"), "VERSION_ID=10.5\n");
  // Made after the version file changed to 10.5, this target leaves the thread column empty.
  OpenLog(path, "old").logger.info("old");
  EXPECT_THAT(linesOf(path),
              ElementsAre(EndsWith(thread + " | parent"), EndsWith(otherThread + " | other"),
                          EndsWith(childThread + " | child"), EndsWith(thread + " | parent again"),
                          EndsWith("] |  |  |  |  |  |  |  | old")));
}

TEST_F(LogTargetTest, MarkersInTheLogsFolderLowerTheThreshold) {
  // `test` is the target's own identifier, while `tev` markers work for other identifiers too. An
  // own marker goes before a `tev` one, so test.debug with tev.trace gives 20, and trace goes
  // before debug. A debug marker leaves a lower request alone, 0 or 10, but test.trace turns 0
  // into 10. The folder named test.trace does not count as a marker.
  const struct {
    std::vector<std::string> markers;
    int asked;
    int expected;
  } cases[] = {
      {{"other.trace", "test.trace/folder"}, 30, 30},
      {{"test.trace", "test.debug"}, 0, 10},
      {{"test.debug"}, 0, 0},
      {{"test.debug", "tev.trace"}, 30, 20},
      {{"tev.trace", "tev.debug"}, 50, 10},
      {{"tev.debug"}, 30, 20},
      {{"tev.debug"}, 10, 10},
  };
  OpenLog log(path);
  for (const auto& [markers, asked, expected] : cases) {
    // Markers of the case before would otherwise still take part.
    std::filesystem::remove_all(logs);
    for (const std::string& marker : markers) writeFile(logs + '/' + marker, "");
    log.target.setLogLevel(wexa::Log_Level{asked});
    EXPECT_EQ(log.target.getLogLevel(), expected) << markers[0] << ' ' << asked;
  }
  // The last case left tev.debug behind, so a new target starts at DEBUG without being asked.
  EXPECT_EQ(wexa::LogTargetDefault("new").getLogLevel(), wexa::kDebug);
}

TEST_F(LogTargetTest, CreatesFilesForAllUsersAndLeavesOtherModesAlone) {
  ::umask(022);
  wexa::LogTargetDefault target("default");
  ASSERT_TRUE(core.registerTarget(&target));
  EXPECT_TRUE(core.unregisterTarget(&target));
  // A plain create under umask 022 would give 0644, so the target has to set the mode itself.
  EXPECT_EQ(modeOf(logs + "/WEXA.log"), 0666);
  EXPECT_EQ(setOf(logs + "/WEXA.log"), -1);

  writeFile(logs + "/own.log", "kept", 0600);
  EXPECT_TRUE(target.setLogFile("own.log", nullptr));
  EXPECT_EQ(modeOf(logs + "/own.log"), 0600);
  EXPECT_EQ(readFile(logs + "/own.log"), "kept");
  // An empty name keeps the current one, own.log, and changes just the folder.
  EXPECT_TRUE(target.setLogFile("", folder.c_str()));
  EXPECT_THAT(namesIn(folder), ElementsAre("own.log"));
}

TEST_F(LogTargetTest, RefusesWhatIsNoPlainFileInItsFolder) {
  makeFifo(folder + "/fifo");
  std::filesystem::create_symlink(at("/victim"), folder + "/link");
  wexa::LogTargetDefault target("refused");
  for (const std::string name : {"../escape.log", "fifo", "link", ".."}) {
    EXPECT_FALSE(target.setLogFile(name.c_str(), folder.c_str())) << name;
    // A refused file must also keep the target from registering; it may not fall back to the
    // default file.
    EXPECT_FALSE(core.registerTarget(&target)) << name;
  }
  EXPECT_FALSE(target.setLogFile(std::string(5000, 'x').c_str(), folder.c_str()));
  EXPECT_FALSE(target.setLogFile("a.log", at("/missing").c_str()));
  // The link pointed to a file that did not exist, so opening through it would have created this
  // one.
  EXPECT_FALSE(exists(at("/victim")));

  // Without a logs folder, the working folder does not stand in.
  std::filesystem::remove(logs);
  // A plain file in the place of the logs folder keeps the folder from being made.
  writeFile(logs, "");
  EXPECT_TRUE(ChildProcess([&] {
                // Done in a child because the working folder belongs to the whole process. A
                // fallback to it would succeed here and so be noticed.
                std::filesystem::current_path(folder);
                EXPECT_FALSE(target.setLogFile("stray.log", nullptr));
              }).succeeded());
}

TEST_F(LogTargetTest, TakesTheLockOfTheFileThatItMovesTo) {
  OpenLog log(path);
  ASSERT_TRUE(log.target.setLogFile("moved.log", folder.c_str()));
  log.logger.info("moved");
  EXPECT_THAT(messagesIn(folder + "/moved.log"), ElementsAre("moved"));
  EXPECT_THAT(readFile(path), IsEmpty());
  EXPECT_NE(setOf(folder + "/moved.log"), -1);
  // The move has to give up the use of the old file's set, which goes with its last user.
  EXPECT_EQ(setOf(path), -1);
}

TEST_F(LogTargetTest, AFullDiskLeavesNoHalfLine) {
  TALVO_SKIP_UNLESS_ISOLATED();
  SmallDisk disk(folder);
  OpenLog log(path);
  log.logger.info("before");
  disk.fill();
  // If part of this record stayed behind, "after" would be joined to it and the messages would
  // differ.
  log.logAt(0, std::string(8000, 'x').c_str());
  disk.makeRoom();
  log.logger.info("after");
  EXPECT_THAT(messagesIn(path), ElementsAre("before", "after"));
}

TEST_F(LogTargetTest, RootWorksInTheConsoleUsersHomeWithThatUsersRights) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string library = logInAtConsole() + "/Library";
  wexa::LogTargetDefault target("console");
  ASSERT_TRUE(core.registerTarget(&target));
  for (const char* name : {"", "/Logs", "/Logs/WEXA.log"}) {
    // Root creates these on registration, yet each must belong to the console user.
    EXPECT_EQ(ownerOf(library + name), kUnprivilegedUser) << name;
  }
  EXPECT_EQ(modeOf(library), 0700);
  EXPECT_EQ(modeOf(library + "/Logs"), 0700);

  // The user leads the folder to one of root's, and then also leaves the console.
  writeFile(folder + "/WEXA.log", std::string(kRotationSize, 'x'));
  std::filesystem::rename(library + "/Logs", library + "/Former");
  std::filesystem::create_symlink(folder, library + "/Logs");
  EXPECT_FALSE(wexa::LogTargetDefault("second").setLogFile("planted", nullptr));
  std::filesystem::remove(at("/dev/console"));
  // With nobody at the console any more, the target still has to treat the path as that user's and
  // refuse.
  EXPECT_FALSE(target.SegmentLogFile(false));
  EXPECT_FALSE(target.cleanFile());
  EXPECT_FALSE(target.renameLogFile());
  EXPECT_THAT(namesIn(folder), ElementsAre("WEXA.log"));
  EXPECT_EQ(std::filesystem::file_size(folder + "/WEXA.log"), kRotationSize);
  EXPECT_TRUE(core.unregisterTarget(&target));
}

// Root works in the console user's home as that user's own host would: a link of the user's leads
// it to another folder of theirs, where it writes, checks the size, copies and empties with the
// user's rights, and to root's folder it leads to nothing that the user could not write.
TEST_F(LogTargetTest, RootFollowsTheConsoleUsersOwnLinkWithThatUsersRights) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string logs = logInAtConsole() + "/Library/Logs";
  std::string made;
  ASSERT_TRUE(wexa::getTempPath(made));
  const std::string theirs = at("/theirs");
  makeFolders(theirs, 0755);
  writeFile(theirs + "/WEXA.log", std::string(kRotationSize, 'x'), 0666);
  giveToUnprivileged(theirs);
  const auto leadTo = [&](const std::string& target) {
    // The user makes the link, so it belongs to the user and not to root.
    return asUnprivileged([&] {
      std::filesystem::remove(logs);
      std::filesystem::create_symlink(target, logs);
    });
  };
  ASSERT_TRUE(leadTo(theirs));
  {
    wexa::LogTargetDefault target("console");
    ASSERT_TRUE(core.registerTarget(&target));
    // The file is already at the rotation size, so this record first has the old content copied to
    // a file with a time in its name. The copy keeps all kRotationSize bytes, and WEXA.log holds
    // just the new record.
    wexa::Logger("console").info("through their link");
    EXPECT_TRUE(core.unregisterTarget(&target));
  }
  const auto names = namesIn(theirs);
  ASSERT_THAT(names, ElementsAre(testing::StartsWith("WEXA "), "WEXA.log"));
  EXPECT_EQ(std::filesystem::file_size(theirs + '/' + names[0]), kRotationSize);
  EXPECT_EQ(ownerOf(theirs + '/' + names[0]), kUnprivilegedUser);
  EXPECT_THAT(messagesIn(theirs + "/WEXA.log"), ElementsAre("through their link"));

  writeFile(folder + "/WEXA.log", std::string(kRotationSize, 'x'));
  ASSERT_TRUE(leadTo(folder));
  wexa::LogTargetDefault target("console");
  EXPECT_FALSE(target.setLogFile("WEXA.log", nullptr));
  EXPECT_FALSE(core.registerTarget(&target));
  EXPECT_THAT(namesIn(folder), ElementsAre("WEXA.log"));
  EXPECT_EQ(std::filesystem::file_size(folder + "/WEXA.log"), kRotationSize);
}

TEST_F(LogTargetTest, AHomeIsItsUsersUnderAnotherNameAndAfterTheUserHasLeft) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string home = logInAtConsole();
  std::filesystem::create_symlink(folder, home + "/link");
  std::filesystem::create_symlink(home, at("/alias"));
  // Neither the console user's home nor root's folder shows in this path; it reaches the one
  // through the alias and the other through the link.
  EXPECT_FALSE(wexa::LogTargetDefault("test").setLogFile("planted", at("/alias/link").c_str()));
  std::filesystem::remove(at("/dev/console"));
  EXPECT_FALSE(wexa::LogTargetDefault("test").setLogFile("planted", (home + "/link").c_str()));
  EXPECT_THAT(namesIn(folder), IsEmpty());
}

TEST_F(LogTargetTest, DoubledSlashesDoNotGiveRootsRightsInTheConsoleUsersHome) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string home = logInAtConsole();
  std::filesystem::create_symlink(folder, home + "/link");
  ::setenv("TALVO_ROOT", at("/").c_str(), 1);
  std::string ledAway;
  // The root now ends in a slash, so paths built from it can hold `//` where the home's usual
  // spelling has one slash.
  ASSERT_TRUE(wexa::getUserFolder(ledAway));
  ledAway += "/link";
  EXPECT_FALSE(wexa::LogTargetDefault("test").setLogFile("planted", ledAway.c_str()));
  // The extra slash in front spells the same home differently, which must not change whose rights
  // apply.
  EXPECT_FALSE(wexa::createDirectoryPath('/' + home + "/link/planted too"));
  EXPECT_THAT(namesIn(folder), IsEmpty());
}

TEST_F(LogTargetTest, RootLogsAndRotatesInAHomeThatOnlyTheUserCanEnter) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string usersLogs = logInAtConsole() + "/Library/Logs";
  wexa::LogTargetDefault target("console");
  writeFile(usersLogs + "/WEXA.log", std::string(kRotationSize, 'x'), 0666);
  // Lets the debug record below through although INFO is asked for. Without its file rights, root
  // can find this marker only by acting as the user.
  writeFile(usersLogs + "/tev.debug", "");
  EXPECT_TRUE(ChildProcess([&] {
                // Cannot be undone, so it happens in a child and leaves the test process its
                // rights.
                giveUpRootsFileRights();
                target.setLogLevel(wexa::kInfo);
                ASSERT_TRUE(core.registerTarget(&target));
                wexa::Logger("console").debug("arrives");
              }).succeeded());
  // A smaller file shows that the rotation emptied it before the record was written.
  ASSERT_LT(std::filesystem::file_size(usersLogs + "/WEXA.log"), kRotationSize);
  EXPECT_THAT(messagesIn(usersLogs + "/WEXA.log"), ElementsAre("arrives"));
}

}  // namespace
}  // namespace talvo::test
