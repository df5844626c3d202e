// The service's life, and the opening and choice of its stores.

#include "pcd/service/pcd_service.h"

#include <utility>

#include "foundation/services/errno_service.h"
#include "pcd/service/status_mapping.h"

namespace talvo::pcd {
namespace {

// What the errno service is told when the master store does not open.
constexpr std::int32_t kErrnoMasterMissing = 3;
constexpr std::int32_t kErrnoMasterFailed = 4;

PCDService* shared = nullptr;  // Not a reference.

}  // namespace

PCDService* PCDService::GetShared(const char* configPath) {
  if (shared != nullptr) {
    shared->SetConfigPath(configPath);
    shared->Retain();
  } else {
    shared = new PCDService(configPath);
    shared->log_(kKestraLogInformational, "PCD Service in non-threaded mode");
  }
  return shared;
}

PCDService::PCDService(const char* configPath) {
  SetConfigPath(configPath);
}

PCDService::~PCDService() {
  shared = nullptr;
  const KestraLock::Guard guard(cacheLock_);
  masterSession_.reset();
  cacheStore_.reset();
}

void PCDService::SetConfigPath(const char* path) {
  if (path != nullptr) configPath_ = path;
}

pcf::PCFClientSession* PCDService::OpenMasterStore() {
  if (masterSession_) {
    // A store that is open stays so, whatever becomes of a further file.
    loadConfiguration(masterSession_.get());
    return masterSession_.get();
  }

  MasterHandle session;
  auto result = createSession(session);
  if (result == pcf::kOk) result = loadConfiguration(session.get());
  if (result == pcf::kOk) {
    masterSession_ = std::move(session);
  } else {
    recordMasterFailure(result);
    session.reset();
    PCFStatusToServiceStatus(result);
  }
  return masterSession_.get();
}

pcf::PCFClientResult PCDService::loadConfiguration(pcf::PCFClientSession* session) {
  if (configPath_.empty() || !loadedConfigPaths_.insert(configPath_).second) return pcf::kOk;
  return pcf::PCFClientLoadConfigXML(session, configPath_.c_str(), /*merge=*/false,
                                     /*followDriver=*/true);
}

void PCDService::recordMasterFailure(pcf::PCFClientResult result) {
  const bool missing = result == pcf::kNotFound;
  const std::int32_t number = missing ? kErrnoMasterMissing : kErrnoMasterFailed;
  const KestraRef<_KestraErrnoService> errors(ErrnoServiceGetShared());
  ErrnoServiceSet(errors.get(), number);
  log_(kKestraLogError,
       missing ? "Master PCD doesn't exist. (Errno = %d)"
               : "Failed to open Master PCD. (Errno = %d)",
       number);
}

slcache::SLCache* PCDService::OpenCacheStore() {
  if (cacheStore_) return cacheStore_.get();

  if (const auto status = openCache(cacheStore_); status != slcache::kOk) {
    log_(kKestraLogError, "Failed to open SLCache PCD: %d", status);
  }
  const auto status = slcache::SLCacheSetLoggingMethod(CacheLogCallback);
  if (status != slcache::kOk) {
    log_(kKestraLogError, "Failed to Set SLCache LoggingMethod: %d", status);
  }
  CacheStatusToServiceStatus(status);
  return cacheStore_.get();
}

PCDService::Store PCDService::SelectStore(PCDStoreKind useCache) {
  if (useCache == kPCDMasterStore) {
    if (auto* session = OpenMasterStore()) return MasterAccess(session, log_);
  }
  return namedStore(kPCDCacheStore);
}

PCDService::Store PCDService::namedStore(PCDStoreKind useCache) {
  if (useCache == kPCDMasterStore) return MasterAccess(OpenMasterStore(), log_);
  return CacheAccess(OpenCacheStore(), cacheLock_, log_);
}

}  // namespace talvo::pcd
