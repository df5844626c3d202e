// An installer in miniature: it uses each part of libtalvo once. `make demo` runs it.
// Usage: example_host CONFIGURATION.xml

#include <talvo/analytics.h>
#include <talvo/foundation.h>
#include <talvo/pcd.h>
#include <talvo/productdb.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace analytics = talvo::qrm::analytics;

namespace {

// A payload's own hive is named by its code, here that of payload.xml.
constexpr char kPayload[] = "{5D2A7C10-3B4E-4F68-9A01-C7E2B8D4F936}";

// Every part of the library answers 0 for success.
void step(const std::string& what, int status) {
  std::printf("  %-58s -> %d\n", what.c_str(), status);
  if (status != 0) throw std::runtime_error(what + " failed");
}

std::string readValue(_KestraPCDService* service, const char* key, const char* hive,
                      PCDStoreKind store) {
  char value[256];
  step(std::string("read ") + key,
       PCDServiceValueForKeyInSubDomain(service, value, sizeof value, key, hive, store,
                                        /*freshSession=*/false));
  std::printf("    \"%s\"\n", value);
  return value;
}

void configureProduct(const char* configurationPath) {
  const KestraRef<_KestraPCDService> service(PCDServiceGetShared(configurationPath));
  if (!service) throw std::bad_alloc();

  std::puts("Master store");
  step("load the payload's configuration", service->OpenMasterPCD());
  const std::string product = readValue(service.get(), "ProductName", kPayload, kPCDMasterStore);
  step("write InstallState",
       service->SetValueForKeyInSubDomain("installed", "InstallState", kPayload, kPCDMasterStore));
  readValue(service.get(), "InstallState", kPayload, kPCDMasterStore);

  std::puts("Cache store");
  step("write LastProduct",
       service->SetValueForKeyInSubDomain(product, "LastProduct", "Installer", kPCDCacheStore));
  readValue(service.get(), "LastProduct", "Installer", kPCDCacheStore);
}

void keepDomainData() {
  constexpr int kDomain = 1;
  std::puts("Product databases");

  // The session may be open although the answer is not 0, so it gets its owner first.
  TarnSession* opened = nullptr;
  const tarnResult status = pcdOpenSession(&opened, /*readOnly=*/false);
  const std::unique_ptr<TarnSession, decltype(&pcdCloseSession)> session(opened, pcdCloseSession);
  step("open pcd.db", status);
  step("write Channel", pcdSetDomainData(session.get(), kDomain, "Updates", "Channel", "stable"));
  step("commit", pcdSessionCommit(session.get()));

  const char* channel = nullptr;  // Belongs to the session.
  step("read Channel", pcdGetDomainData(session.get(), kDomain, "Updates", "Channel", &channel));
  std::printf("    \"%s\"\n", channel);
}

void backUpInstallerDatabase() {
  TarnSession* session = nullptr;
  step("open tarn.db", tarnOpenSession(&session, /*readOnly=*/false));
  step("close tarn.db", tarnCloseSession(session));
  step("back it up", tarnBackup());
  step("check that it is there", tarnVerifyIntegrity());
}

void writeLog() {
  std::puts("Log");
  wexa::LogTargetDefault target("Example");
  wexa::LoggingCore* core = wexa::LoggingCore::getInstance();
  const bool ready =
      target.setLogFile("example.log", /*folder=*/nullptr) && core->registerTarget(&target);
  step("open example.log", ready ? 0 : 1);

  wexa::Logger logger("Example");
  logger.setComponent("Installer");
  logger.info("Installed payload %s", kPayload);
  step("write a record and close the log", core->unregisterTarget(&target) ? 0 : 1);
}

struct ClientReleaser {
  void operator()(analytics::AnalyticsClient* client) const {
    analytics::releaseInstance(&client, analytics::kIngestClientType, /*timeoutMs=*/5000);
  }
};

void showProgress(analytics::UploadProgress* progress) {
  std::printf("    posted %d of %d\n", progress->posted, progress->total);
}

void reportInstallation() {
  std::puts("Analytics");
  analytics::InitParams parameters;
  parameters.callerType = analytics::kCallerKestraLib;
  parameters.project = "example";
  const std::unique_ptr<analytics::AnalyticsClient, ClientReleaser> client(
      analytics::createInstance(parameters, analytics::kIngestClientType));
  if (!client) throw std::bad_alloc();

  step("name the device", client->setDeviceGuid("example-device"));
  for (const char* stage : {"started", "finished"}) {
    step(std::string("queue the event ") + stage,
         client->sendAnalytics({{"event.type", "install"}, {"event.subtype", stage}}));
  }
  step("upload the queue", client->sendEvents(showProgress, /*batches=*/1, /*synchronous=*/true));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CONFIGURATION.xml\n", argv[0]);
    return 2;
  }
  try {
    configureProduct(argv[1]);
    keepDomainData();
    backUpInstallerDatabase();
    writeLog();
    reportInstallation();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
