// A process builds each facade once, so every test logs in a process of its own.
#include "analytics/log/loggers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using namespace qrm::analytics;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

class LoggersTest : public Sandbox {
 protected:
  ~LoggersTest() override { std::filesystem::remove(stale); }

  // Answers what the process wrote.
  std::string logOf(const std::function<void()>& body) const {
    writeFile(file, "");
    EXPECT_TRUE(ChildProcess(body).succeeded());
    return readFile(file);
  }

  const std::string file = inOwnHome("/Library/Logs/wexalib.log");
  const std::string stale = "/tmp/wexalib.log";
};

void logAtEveryLevel() {
  for (const auto& [log, component] :
       {std::pair{&dispatchLog(), "D"}, std::pair{&analyticsLog(), "A"}}) {
    log->trace(component, "%s6", component);
    log->debug(component, "%s5", component);
    log->info(component, "%s4", component);
    log->warn(component, "%s3", component);
    log->error(component, "%s2", component);
    log->fatal(component, "%s1", component);
  }
}

TEST_F(LoggersTest, EachFacadeHasItsOwnThresholdInTheOneFile) {
  const auto records = [](const std::string& component, int lowest) {
    const char* names[] = {"", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
    std::string pattern;
    for (int level = lowest; level > 0; --level) {
      pattern += std::string("[^|]+\\| \\[") + names[level] + "] (\\|  ){3}\\| " + component +
                 " (\\|  ){2}\\| [0-9]* \\| " + component + std::to_string(level) + '\n';
    }
    return pattern;
  };
  EXPECT_THAT(logOf(logAtEveryLevel), testing::MatchesRegex(records("D", 6) + records("A", 4)));
  writeFile(inOwnHome("/Library/Logs/wexalib.debug"), "");
  EXPECT_THAT(logOf(logAtEveryLevel), testing::MatchesRegex(records("D", 6) + records("A", 5)));
}

TEST_F(LoggersTest, AMessageIsFormattedOnceAndCut) {
  const std::string log = logOf([] {
    analyticsLog().info(nullptr, "%s", "100%s %n");
    analyticsLog().info("", "%s", std::string(3000, 'x').c_str());
  });
  EXPECT_THAT(log, HasSubstr("| 100%s %n\n"));
  EXPECT_THAT(log, HasSubstr("| " + std::string(2047, 'x') + '\n'));
}

TEST_F(LoggersTest, RemovesAStaleFileUnlessItsFirstLineIsMarked) {
  const std::pair<std::string, bool> cases[] = {
      {"a __WEXALIB_LOG_FILE__ b\nc", true},
      {"a\n__WEXALIB_LOG_FILE__", false},
      {std::string(120, ' ') + "__WEXALIB_LOG_FILE__", false},
      {"", false}};
  logOf([&] {
    for (const auto& [content, stays] : cases) {
      writeFile(stale, content);
      dispatchLog();
      EXPECT_EQ(exists(stale), stays) << content;
    }

    makeFifo(stale);
    analyticsLog();
    EXPECT_FALSE(exists(stale));
    writeFile(stale, "");
    analyticsLog();
    EXPECT_TRUE(exists(stale)) << "this facade checks only once";
  });
}

TEST_F(LoggersTest, RootLogsWithTheRightsOfTheConsoleUser) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string logs = logInAtConsole() + "/Library/Logs";
  logOf(logAtEveryLevel);
  EXPECT_EQ(ownerOf(logs), kUnprivilegedUser);
  EXPECT_EQ(ownerOf(logs + "/wexalib.log"), kUnprivilegedUser);

  makeFolders(at("/roots"));
  std::filesystem::rename(logs, logs + ".old");
  std::filesystem::create_symlink(at("/roots"), logs);
  logOf(logAtEveryLevel);
  EXPECT_THAT(namesIn(at("/roots")), testing::IsEmpty());
}

TEST_F(LoggersTest, ThreadsThatStartTogetherShareOneTargetEach) {
  const std::string log = logOf([] {
    Gate start;
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, name = std::to_string(i)] {
        start.wait();
        (name < "4" ? dispatchLog() : analyticsLog()).info(name.c_str(), "from %s", name.c_str());
      });
    }
    start.open();
  });
  EXPECT_EQ(std::ranges::count(log, '\n'), 8);
  for (char name = '0'; name < '8'; ++name) {
    EXPECT_THAT(log, ContainsRegex(std::string("\\| ") + name + " \\|[ |0-9]*from " + name));
  }
}

TEST_F(LoggersTest, OnlyTheDispatchFacadeClosesAtExitAndBothStayUsable) {
  const std::string log = logOf([] {
    // Registered first, so it runs after the facade's own handler.
    std::atexit([] {
      dispatchLog().fatal("", "late dispatch");
      analyticsLog().fatal("", "late analytics");
      std::_Exit(0);
    });
    logAtEveryLevel();
    std::thread([] {
      while (true) dispatchLog().trace("", "busy");
    }).detach();
    std::exit(1);
  });
  EXPECT_THAT(log, HasSubstr("late analytics"));
  EXPECT_THAT(log, Not(HasSubstr("late dispatch")));
}

}  // namespace
}  // namespace talvo::test
