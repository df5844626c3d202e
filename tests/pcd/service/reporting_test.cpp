// What the service tells others of its failures: the errno service, its log, and analytics.

#include "foundation/services/errno_service.h"
#include "foundation/services/logging_service.h"
#include "pcd/service/status_mapping.h"
#include "pcd/service/store_error.h"
#include "talvo/analytics.h"
#include "tests/pcd/service/fixture.h"

namespace talvo::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using ReportingTest = PCDHost;

struct MappingCase {
  std::vector<int> results;
  PCDServiceStatus status;
  bool unusual;
};

void expectMapping(pcd::MappedStatus (*map)(std::int32_t), const std::vector<MappingCase>& cases) {
  for (const auto& [results, status, unusual] : cases) {
    for (const int result : results) {
      EXPECT_EQ(map(result).status, status) << result;
      EXPECT_EQ(map(result).unusual, unusual) << result;
    }
  }
}

TEST(StatusMapping, OfTheMasterStore) {
  expectMapping(pcd::mapMasterResult, {{{0}, 0, false},
                                       {{4}, 6, false},
                                       {{5}, 19, false},
                                       {{10}, 7, false},
                                       {{255}, -16, false},
                                       {{1}, 15, true},
                                       {{2, 3}, 14, true},
                                       {{6, 7}, 3, true},
                                       {{8, 9}, 7, true},
                                       {{11}, 9, true},
                                       {{12}, 5, true},
                                       {{-1, 13, 256}, -16, true}});
}

TEST(StatusMapping, OfTheCacheStore) {
  expectMapping(pcd::mapCacheStatus, {{{0}, 0, false},
                                      {{4}, 6, false},
                                      {{519}, 7, false},
                                      {{769}, 18, false},
                                      {{65535}, -16, false},
                                      {{1}, 15, true},
                                      {{2, 3, 7, 784}, 14, true},
                                      {{5, 6}, 6, true},
                                      {{10}, 17, true},
                                      {{768, 770, 780, 795}, 18, true},
                                      {{-1, 8, 9, 11, 767, 772, 789, 793, 796, 1030}, -16, true}});
}

TEST_F(ReportingTest, TheErrnoServiceLearnsWhyTheMasterStoreDidNotOpen) {
  const KestraRef<_KestraErrnoService> errors(ErrnoServiceGetShared());
  writeFile(at("/damaged.xml"), "text");
  for (const auto& [name, number] : {std::pair{"/missing.xml", 3}, std::pair{"/damaged.xml", 4}}) {
    restart(at(name).c_str());
    EXPECT_EQ(service->OpenMasterPCD(), 15);
    EXPECT_EQ(errors->value(), number);
  }
}

TEST_F(ReportingTest, MessagesReachALoggerUnlessTheNameIsMarked) {
  // In a child, because the service never lets go of the logging service.
  ChildProcess host([&] {
    auto target = std::make_unique<wexa::LogTargetDefault>("PCDTest");
    target->setLogFile("pcd.log", root().c_str());
    target->setLogLevel(wexa::kDebug);
    ASSERT_TRUE(wexa::LoggingCore::getInstance()->registerTarget(target.get()));
    LoggingServiceGet()->Attach(std::move(target), wexa::Logger("PCDTest"));

    set("v", "k", "h", kPCDCacheStore);
    read("100%s", "h", kPCDCacheStore);
    set("v", "k", "h", kPCDMasterStore);
    // Long enough for the marker to be cut from the message.
    set("secret" + std::string(3000, '.'), "k", "h{|}LC", kPCDMasterStore);
  });
  ASSERT_TRUE(host.succeeded());

  const std::string log = readFile(at("/pcd.log"));
  EXPECT_THAT(log, HasSubstr("| PCDService |"));
  EXPECT_THAT(log, HasSubstr("No value for key [100%s] in hive [h] in cache : 519\n"));
  EXPECT_THAT(log, HasSubstr("Failed to set value v for key [k] in hive [h] in master : 5\n"));
  EXPECT_THAT(log, Not(HasSubstr("secret")));
}

TEST(StoreErrorEvent, NamesTheStoreAndItsCode) {
  const std::map<std::string, std::string> expected = {
      {"event.build", "Non Virtual"}, {"event.type", "error"},
      {"event.subtype", "PCFClient"}, {"event.error_type", "PCFClient"},
      {"event.error_code", "-1"},     {"event.error_desc", "Error number is -1"}};
  EXPECT_EQ(pcd::makeStoreErrorEvent(-1, pcd::StoreNumber::master), expected);
  EXPECT_EQ(pcd::makeStoreErrorEvent(1030, pcd::StoreNumber::cache)["event.subtype"], "SLCache");
}

// An event shows only in the throttle: it holds back the next one with its store's key.
TEST_F(ReportingTest, OnlyUnusualResultsReachTheAnalyticsService) {
  const auto wasReported = [](std::uint32_t key, const std::function<void()>& operation) {
    const std::map<std::string, std::string> probe;
    while (true) {
      const std::time_t start = std::time(nullptr);
      auto* analytics = AnalyticsServiceGetShared(nullptr);
      operation();
      const int answer = AnalyticsServiceSendEvent(analytics, &probe, key);
      ServiceRelease(analytics);
      if (std::time(nullptr) - start < 2) return answer == 5;  // Else the throttle has run out.
    }
  };
  const auto readCorrupt = [&] {
    writeFile(inTalvoFolder("/SLCache/YWJj.slc"), "text");
    EXPECT_EQ(read("k", "abc", kPCDCacheStore), "[-16]");
  };
  writeFile(payloadFile(kPayload), configuration(kPayload));

  EXPECT_TRUE(wasReported(2, readCorrupt));
  EXPECT_FALSE(wasReported(1, readCorrupt));
  EXPECT_FALSE(wasReported(2, [&] { read("k", "missing", kPCDCacheStore); }));
  EXPECT_TRUE(wasReported(1, [&] { read("LicensingCode", kPayload, kPCDMasterStore, false, 1); }));
  EXPECT_FALSE(wasReported(1, [&] { read("missing", kPayload, kPCDMasterStore); }));
}

}  // namespace
}  // namespace talvo::test
