#include "analytics/platform/desktop_apps.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <csignal>

#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using namespace qrm::analytics;

class DesktopAppsTest : public Sandbox {
 protected:
  const std::string app = at("/Applications/Utilities/Talvo Verdance/VRD");
  const std::string service = inTalvoFolder("/Talvo Desktop Common/HMW");
};

ChildProcess runAs(const char* name) {
  Gate named;
  ChildProcess process([&] {
    ::prctl(PR_SET_NAME, name);
    named.open();
    ::pause();
  });
  named.wait();
  return process;
}

TEST_F(DesktopAppsTest, ReportsWhatIsInstalled) {
  EXPECT_EQ(getInstalledFlags(), "00");
  EXPECT_EQ(getInstalledVersions(), ",");

  makeFolders(service + "/Helmsway.app");
  writeFile(service + "/HMW.velx", "<any><version>4.0.1</version></any>");
  EXPECT_EQ(getInstalledFlags(), "01");
  EXPECT_EQ(getInstalledVersions(), ",4.0.1");

  writeFile(app + "/Verdance.app", "");
  writeFile(app + "/VRDC.velx", "<?xml version='1.0'?>\r\n<a><b/><version>3.2</version></a>");
  EXPECT_EQ(getInstalledFlags(), "11");
  EXPECT_EQ(getInstalledVersions(), "3.2,4.0.1");
}

TEST_F(DesktopAppsTest, ABadMarkerGivesNoVersion) {
  for (const char* marker : {"", "3.2", "<!-- -->", "<version>3.2</version>", "<a><version/></a>",
                             "<a><version>3.2</version>"}) {
    writeFile(app + "/VRDC.velx", marker);
    EXPECT_EQ(getDesktopAppVersion(), "") << marker;
  }
  makeFolders(service);
  makeFifo(service + "/HMW.velx");
  EXPECT_EQ(getDesktopServiceVersion(), "");
}

TEST_F(DesktopAppsTest, ReportsLivingProcessesOfExactlyTheName) {
  const auto lookalikes = {runAs("verdance"), runAs("Verdance) S")};
  EXPECT_EQ(getRunningFlags(), "00");
  const ChildProcess runningService = runAs("Helmsway");
  EXPECT_EQ(getRunningFlags(), "01");
  const ChildProcess runningApp = runAs("Verdance");
  EXPECT_EQ(getRunningFlags(), "11");

  ::kill(runningService.id(), SIGKILL);
  siginfo_t end{};
  ASSERT_EQ(::waitid(P_PID, runningService.id(), &end, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(getRunningFlags(), "10");
}

}  // namespace
}  // namespace talvo::test
