#include "pcd/pcf/client.h"

#include <memory>

#include "pcd/pcf/session.h"
#include "pcd/pcf/store_semaphore.h"

namespace talvo::pcf {
namespace {

template <typename... Pointee>
bool anyIsNull(const Pointee*... pointers) {
  return ((pointers == nullptr) || ...);
}

}  // namespace

PCFClientResult PCFClientCreateSession(PCFClientSession** session) {
  if (session == nullptr) return kInvalidArgument;
  *session = new PCFClientSession;
  return kOk;
}

PCFClientResult PCFClientCloseSession(PCFClientSession* session, bool commit) {
  if (session == nullptr) return kInvalidArgument;
  // The lock is released first, since the last session closes the semaphore.
  const std::unique_ptr<PCFClientSession> owned(session);
  const PCFSemaphoreLock lock(session->semaphore());
  return commit ? session->commit() : kOk;
}

PCFClientResult PCFClientCommitSession(PCFClientSession* session) {
  if (session == nullptr) return kInvalidArgument;
  const PCFSemaphoreLock lock(session->semaphore());
  return session->commit();
}

PCFClientResult PCFClientLoadConfigXML(PCFClientSession* session, const char* path, bool merge,
                                       bool followDriver) {
  if (anyIsNull(session, path)) return kInvalidArgument;
  const PCFSemaphoreLock lock(session->semaphore());
  return session->loadConfigXML(path, merge, followDriver);
}

PCFClientResult PCFClientGetValueForKeyInSubDomain(PCFClientSession* session, std::string* value,
                                                   std::uint32_t size, const char* key,
                                                   const char* subDomain) {
  if (anyIsNull(session, value, key, subDomain)) return kInvalidArgument;
  const PCFSemaphoreLock lock(session->semaphore());
  return session->getValue(value, size, key, subDomain);
}

PCFClientResult PCFClientSetValueForKeyInSubDomain(PCFClientSession* session, const char* value,
                                                   const char* key, const char* subDomain) {
  if (anyIsNull(session, value, key, subDomain)) return kInvalidArgument;
  const PCFSemaphoreLock lock(session->semaphore());
  return session->setValue(value, key, subDomain);
}

PCFClientResult PCFClientRemoveKeyInSubDomain(PCFClientSession* session, const char* key,
                                              const char* subDomain) {
  if (anyIsNull(session, key, subDomain)) return kInvalidArgument;
  const PCFSemaphoreLock lock(session->semaphore());
  return session->removeKey(key, subDomain);
}

PCFClientResult PCFClientRemoveAllKeysInSubDomain(PCFClientSession* session,
                                                  const char* subDomain) {
  if (anyIsNull(session, subDomain)) return kInvalidArgument;
  const PCFSemaphoreLock lock(session->semaphore());
  return session->removeAllKeys(subDomain);
}

PCFClientResult PCFClientAllKeysInSubDomain(PCFClientSession* session,
                                            std::vector<std::string>* keys, const char* subDomain) {
  if (anyIsNull(session, subDomain)) return kInvalidArgument;
  const PCFSemaphoreLock lock(session->semaphore());
  return session->allKeys(keys, subDomain);
}

PCFClientResult PCFClientAllSubDomains(PCFClientSession* session,
                                       std::vector<std::string>* subDomains) {
  if (session == nullptr) return kInvalidArgument;
  const PCFSemaphoreLock lock(session->semaphore());
  return session->allSubDomains(subDomains);
}

PCFClientResult PCFClientUsingFile(PCFClientSession* session) {
  if (session == nullptr) return kInvalidArgument;
  const PCFSemaphoreLock lock(session->semaphore());
  return session->codeFromDefaultKey() ? kOk : kNoDefaultKey;
}

}  // namespace talvo::pcf
