#include "tests/foundation/wexa/log_fixture.h"

namespace talvo::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;
using testing::MatchesRegex;

class LogTargetTest : public LogTest {
 protected:
  const std::string logs = inOwnHome("/Library/Logs");
  const std::string thread = std::to_string(::gettid());
};

TEST_F(LogTargetTest, WritesOneLineOfFieldsForEachRecord) {
  ::setenv("TZ", "EAST-2", 1);
  ::tzset();
  OpenLog log(path);
  log.logAt(1'000'042, "100%s verbatim");
  log.logAt(1'000'900, nullptr);
  log.logAt(1'001'005, "next second");
  wexa::Logger("test", "s", "d", "sd", "c").log(wexa::Log_Level{35}, "code", "ctx", "%d%%", 7);

  const std::string empty = " | [INFO] |  |  |  |  |  |  | " + thread + " | ";
  const auto lines = linesOf(path);
  ASSERT_THAT(
      lines,
      ElementsAre("01/01/70 02:16:40:042" + empty + "100%s verbatim",
                  "01/01/70 02:16:40:900" + empty, "01/01/70 02:16:41:005" + empty + "next second",
                  EndsWith(" | [ALL] | s | d | sd | c | code | ctx | " + thread + " | 7%")));
  EXPECT_THAT(lines[3], MatchesRegex("../../[2-6]. ..:..:..:[0-9]{3} .*"));
}

}  // namespace
}  // namespace talvo::test
