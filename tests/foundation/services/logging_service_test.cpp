#include "foundation/services/logging_service.h"

#include <cstdlib>

#include "foundation/services/logging_settings.h"
#include "talvo/foundation.h"
#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;
using Service = KestraRef<_KestraLoggingService>;

class LoggingServiceTest : public Sandbox {
 protected:
  Service getWithLogFile(const char* name) {
    auto target = std::make_unique<wexa::LogTargetDefault>("ServiceTest");
    target->setLogFile("service.log", root().c_str());
    target->setLogLevel(wexa::kTrace);
    EXPECT_TRUE(wexa::LoggingCore::getInstance()->registerTarget(target.get()));
    Service service(LoggingServiceGet(name));
    service->Attach(std::move(target), wexa::Logger("ServiceTest"));
    return service;
  }

  std::string log() const { return readFile(at("/service.log")); }
};

TEST_F(LoggingServiceTest, ANameStandsForOneServiceUntilItsLastRelease) {
  Service first = getWithLogFile(nullptr);
  Service second(LoggingServiceGet());
  EXPECT_EQ(first, second);
  EXPECT_NE(first, Service(LoggingServiceGet("other")));

  first.reset();
  ServiceLog(nullptr, "Test", kKestraLogError, nullptr, "still held");
  second.reset();
  ServiceLog(nullptr, "Test", kKestraLogError, nullptr, "to a new service");
  wexa::Logger("ServiceTest").info("to the unregistered target");
  EXPECT_THAT(log(), testing::EndsWith("still held\n"));
}

TEST_F(LoggingServiceTest, ForwardsByLevelWithTheComponent) {
  const Service service = getWithLogFile("levels");
  const char* const names[] = {"INFO", "ERROR", "ERROR", "WARN", "INFO", "DEBUG", "INFO"};
  for (int level = 0; level <= 6; ++level) {
    LogToService(service.get(), "Component", level, nullptr, "level %d", level);
    EXPECT_THAT(log(), ContainsRegex(std::string("\\[") + names[level] +
                                     "\\][ |]*Component[ |0-9]*level " + std::to_string(level)));
  }
}

TEST_F(LoggingServiceTest, MessagesAreCutNeverReformattedAndDroppedWhenMarked) {
  const Service service = getWithLogFile("messages");
  ServiceLog(service.get(), nullptr, kKestraLogError, nullptr, "%s", "100%s %n");
  ServiceLog(service.get(), nullptr, kKestraLogError, nullptr, "secret of a%s", "{|}LC");
  ServiceLog(service.get(), nullptr, kKestraLogError, nullptr, "%s",
             std::string(3000, 'x').c_str());

  EXPECT_THAT(log(), HasSubstr("| 100%s %n\n"));
  EXPECT_THAT(log(), Not(HasSubstr("secret")));
  EXPECT_THAT(log(), HasSubstr("| " + std::string(2047, 'x') + "\n"));
}

TEST_F(LoggingServiceTest, SettingsAreMatchedExactlyAndReadOnce) {
  using Level = LoggingSettings::Level;
  const Level atFirstUse = ReadLoggingSettings().level;

  const std::pair<const char*, Level> cases[] = {
      {"warning", Level::warning}, {"Warning", Level::debug}, {"off", Level::off}};
  for (const auto& [text, level] : cases) {
    ::setenv("KestraLogLevel", text, 1);
    EXPECT_EQ(LoggingSettings::read().level, level) << text;
    EXPECT_EQ(ReadLoggingSettings().level, atFirstUse);
  }
  EXPECT_EQ(LoggingSettings::read().format, LoggingSettings::Format::clear);
  ::setenv("KestraLogFormat", "obscured", 1);
  EXPECT_EQ(LoggingSettings::read().format, LoggingSettings::Format::obscured);
}

}  // namespace
}  // namespace talvo::test
