#include "analytics/ingest/host_facts.h"

#include "analytics/log/loggers.h"
#include "analytics/platform/locale.h"
#include "analytics/platform/paths.h"
#include "analytics/platform/platform_info.h"

namespace talvo::qrm::analytics {
namespace {

void initPlatformInfo(HostFacts& facts) {
  if (OSVersion version; getOSVersion(version)) {
    formatOSVersion(version, facts.osVersion);
    int bits = 0;
    facts.bitness = getBitness(bits) && bits == 32 ? "32" : "64";
  } else {
    facts.osVersion = "Mac";
    analyticsLog().debug(kAnalyticsComponent, "Unable to get OS version from native APIs, using %s",
                         facts.osVersion.c_str());
  }
  getPreferredLocale(facts.locale);
}

void initExecutableName(HostFacts& facts) {
  if (std::string path; getExecutablePath(path)) {
    lastPathComponent(path, facts.executableName);
  } else {
    analyticsLog().debug(kAnalyticsComponent, "Unable to process path from OS APIs");
  }
}

}  // namespace

HostFacts readHostFacts() {
  HostFacts facts;
  initPlatformInfo(facts);
  initExecutableName(facts);
  return facts;
}

}  // namespace talvo::qrm::analytics
