/*
 * Exercises LoggingCore as the meeting point of loggers and targets: a Logger hands a record to
 * the core, which passes it to the targets registered under the same identifier. HostTarget stands
 * at the receiving end and notes hook calls or forwards messages, while tests with real files use
 * OpenLog. The later tests set registration, forks and process exit against records that other
 * threads are still writing. A target must be unregistered before it is destroyed.
 */
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "tests/foundation/wexa/log_fixture.h"

namespace talvo::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// A target of the host's own, which hands each message to a function.
struct HostTarget : wexa::LogTargetBase {
  using Receiver = std::function<void(const std::string&)>;

  // Without a receiver the target may be registered but not logged to, as calling an empty
  // std::function throws.
  explicit HostTarget(const char* identifier, Receiver receiver = {})
      : LogTargetBase(identifier), receive(std::move(receiver)) {}

  bool SetStreamHandle(wexa::LogStream& stream) override { return stream.open(logFilePath_); }
  bool onRegisterTarget() override {
    calls += '+';
    return willing;
  }
  bool onUnregisterTarget() override {
    calls += '-';
    return willing;
  }
  bool writeLog(wexa::Log_Level, const char*, const char*, const char*, const char*, const char*,
                const char*, const char* format, va_list* arguments, std::uint64_t) override {
    // The size passed along bounds the write; the messages of these tests are far shorter than 64
    // bytes.
    char message[64] = "";
    wexa::getLogMessage(message, sizeof message, format, arguments);
    receive(message);
    return true;
  }

  Receiver receive;
  std::string calls;
  bool willing = true;
};

// Threads that log under the identifier "test" for as long as this lives.
std::vector<std::jthread> keepLogging() {
  std::vector<std::jthread> threads;
  while (threads.size() < 3) {
    // std::jthread supplies the stop token. Destroying the vector asks each thread to stop and
    // joins it, so callers need no cleanup.
    threads.emplace_back([](const std::stop_token& stop) {
      wexa::Logger logger("test");
      while (!stop.stop_requested()) logger.info("busy");
    });
  }
  return threads;
}

using LoggingCoreTest = LogTest;

TEST_F(LoggingCoreTest, CountsATargetOnceAndPassesItsAnswersOn) {
  EXPECT_FALSE(core.registerTarget(nullptr));
  EXPECT_FALSE(core.unregisterTarget(nullptr));

  HostTarget target("counted");
  target.willing = false;
  EXPECT_FALSE(core.registerTarget(&target));
  EXPECT_TRUE(core.unregisterTarget(&target)) << "the identifier is still unknown";

  target.willing = true;
  EXPECT_TRUE(core.registerTarget(&target));
  EXPECT_TRUE(core.registerTarget(&target));
  EXPECT_EQ(target.getRefCount(), 1);
  target.willing = false;
  EXPECT_FALSE(core.unregisterTarget(&target));
  EXPECT_EQ(target.getRefCount(), 0);

  target.willing = true;
  EXPECT_FALSE(core.unregisterTarget(&target)) << "the identifier is known now";
  // Three registrations reach the hook, the refused one and the repeated one included. Of three
  // unregistrations just the middle one does: the first finds no such identifier, the last no such
  // target.
  EXPECT_EQ(target.calls, "+++-");
}

TEST_F(LoggingCoreTest, GivesEachTargetOfTheIdentifierTheWholeArgumentsInOrder) {
  std::vector<std::string> seen;
  HostTarget first("a", [&](const auto& message) { seen.push_back("first " + message); });
  // Logs again from inside writeLog, so the core must not hold a lock here that the nested call
  // would wait for.
  HostTarget second(
      "a", [&](const auto& message) { wexa::Logger("b").info("via %s", message.c_str()); });
  HostTarget third("b", [&](const auto& message) { seen.push_back("third " + message); });
  for (auto* target : {&first, &second, &third}) ASSERT_TRUE(core.registerTarget(target));

  // Reading a va_list uses it up, so each target needs a fresh copy to see "x" and 1.
  wexa::Logger("a").info("%s %d", "x", 1);
  wexa::Logger("unknown").info("nobody");
  core.log(nullptr, wexa::kInfo, "", "", "", "", "", "", "nobody", 0);
  for (auto* target : {&first, &second, &third}) EXPECT_TRUE(core.unregisterTarget(target));
  wexa::Logger("a").info("nobody");
  EXPECT_THAT(seen, ElementsAre("first x 1", "third via x 1"));
}

TEST_F(LoggingCoreTest, ADerivedLoggerReceivesEveryRecordThatHasAFormat) {
  struct Recorder : wexa::Logger {
    using Logger::Logger;
    void logit(wexa::Log_Level level, const char* code, const char* context, const char* format,
               va_list) override {
      // Adding a null pointer to a string is undefined, so this relies on the logger turning null
      // codes and contexts into empty strings.
      seen.push_back(std::to_string(level) + ',' + code + ',' + context + ',' + format);
    }
    std::vector<std::string> seen;
  } logger(nullptr, nullptr, "domain", nullptr, nullptr);

  logger.trace("t");
  logger.warn(nullptr, "w");
  logger.log(wexa::kFatal, "code", nullptr, "l");
  logger.info(nullptr);
  logger.error("code", nullptr);
  EXPECT_THAT(logger.seen, ElementsAre("10,,,t", "40,,,w", "60,code,,l"));

  // Null is refused and the old domain stays, as the joined text below shows.
  EXPECT_FALSE(logger.setDomain(nullptr));
  EXPECT_TRUE(logger.setComponent("component"));
  EXPECT_EQ(logger.getSessionId() + logger.getDomain() + logger.getComponent(), "domaincomponent");
  EXPECT_THAT(core.generateSessionId(), testing::MatchesRegex("[1-9][0-9]{4}"));
}

TEST_F(LoggingCoreTest, UnregisteringWaitsForARecordOnItsWay) {
  Gate arrived;
  std::atomic<bool> finished = false;
  HostTarget slow("slow", [&](const auto&) {
    arrived.open();
    // Keeps the record under way long enough that an unregistration which did not wait would
    // return before `finished` is set.
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  ASSERT_TRUE(core.registerTarget(&slow));
  const std::jthread writer([] { wexa::Logger("slow").info("record"); });
  arrived.wait();
  EXPECT_TRUE(core.unregisterTarget(&slow));
  EXPECT_TRUE(finished);
}

TEST_F(LoggingCoreTest, TargetsComeAndGoWhileOtherThreadsLog) {
  const auto threads = keepLogging();
  for (int round = 0; round < 30; ++round) {
    const auto log = std::make_unique<OpenLog>(path);
    // The repeated registration must not need a second unregistration, since OpenLog's destructor
    // does just one before the target is gone.
    EXPECT_TRUE(core.registerTarget(&log->target));
    log->logger.info("own");
  }
  const auto messages = messagesIn(path);
  // Each own record must arrive once; a torn or mixed line would match neither word below.
  EXPECT_THAT(messages, testing::Contains("own").Times(30));
  EXPECT_THAT(messages, testing::Each(testing::AnyOf("own", "busy")));
}

TEST_F(LoggingCoreTest, AChildForkedInTheMiddleOfARecordCanLogAndUnregister) {
  OpenLog log(path);
  wexa::BinaryLock obstacle;
  // Holding the file's lock stops the writer halfway through its record, together with any lock it
  // has taken in the process.
  ASSERT_TRUE(obstacle.create(path, kLockProject) && obstacle.wait());
  std::jthread writer([&] { log.logger.info("thread"); });
  while (::semctl(setOf(path), 1, GETNCNT) == 0) std::this_thread::sleep_for(1ms);

  // Just the forking thread lives on in the child, so a mutex that the writer held at this moment
  // would never be unlocked there.
  ChildProcess child([&] {
    log.logger.info("child");
    EXPECT_TRUE(core.unregisterTarget(&log.target));
  });
  obstacle.release();
  EXPECT_TRUE(child.succeeded());
  writer.join();
  EXPECT_THAT(messagesIn(path), testing::UnorderedElementsAre("thread", "child"));
  // The log and the obstacle are still counted; the child's unregistration must not take away the
  // parent's use.
  EXPECT_EQ(obstacle.getReferenceCount(), 2);
}

TEST_F(LoggingCoreTest, ServesThreadsAndDestructorsWhileTheHostExits) {
  ChildProcess host([&] {
    // Statics are destroyed in reverse order, so this first one speaks last, after
    // `destroyedAtExit` is gone. Its record still arrives because `lasting` is never deleted and
    // stays registered.
    static const struct LastWords {
      ~LastWords() { wexa::Logger("lasting").info("last words"); }
    } lastWords;
    [[maybe_unused]] static const auto* const lasting =
        new OpenLog(folder + "/lasting.log", "lasting");
    static const OpenLog destroyedAtExit(path);
    static auto* const threads = new auto(keepLogging());
    // Detached threads keep logging while the exit destroys the target they write to.
    for (auto& thread : *threads) thread.detach();
    while (readFile(path).empty()) std::this_thread::yield();
    // Unlike _exit, this runs the destructors of statics, which the test is about.
    std::exit(0);
  });
  EXPECT_TRUE(host.succeeded());
  EXPECT_THAT(messagesIn(folder + "/lasting.log"), ElementsAre("last words"));
  EXPECT_EQ(setOf(path), -1);
}

}  // namespace
}  // namespace talvo::test
