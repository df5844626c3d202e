// The analytics client. It writes events into a queue that all processes of the console user share,
// and uploads them, when asked, to the "IngestAnalytics" address of the signed endpoint table.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "talvo/export.h"

namespace talvo::qrm::analytics {

enum AnalyticsResult : std::int32_t {
  kAnalyticsOk = 0,
  kAnalyticsFailed = 1,       // An upload that did not start, or one that keeps a release waiting.
  kAnalyticsNoQueue = 2,      // The queue could not be opened when the client was made.
  kAnalyticsBadArgument = 3,  // Also an event from a client without an identity.
  kAnalyticsQueueFailed = 6,
  kAnalyticsNothingToSend = 7,
};

// Events name any other number "Unknown".
enum CallerType : std::int32_t {
  kCallerKestraLib = 0,
  kCallerMirel = 1,
  kCallerQuenmar = 2,
  kCallerTolvik = 3,
  kCallerVerdanceApp = 4,
  kCallerBrenno = 5,
  kCallerUlmar = 6,
  kCallerWEXALib = 7,
  kCallerUnset = 255,
};

struct InitParams {
  std::int32_t callerType = kCallerUnset;  // Required.
  std::string project;                     // Required.
  std::string ingestType = "halcyra";
  std::string frameworkVersion;
};

// Goes into every event, except for the fields that are empty.
struct EventContext {
  std::string consumerName;
  std::string serialNumber;
  std::string eventValue;
  std::string licenseLocale;
  std::string productLocale;
};

// Texts in UTF-8.
using EventMap = std::map<std::string, std::string>;

struct UploadProgress {
  std::int32_t total = 0;      // The events of this upload.
  std::int32_t posted = 0;     // Those that were tried so far, whatever became of the attempt.
                               // Also those removed from the queue as no events.
  std::int32_t notPosted = 0;  // Those that were not, because the client is being released.
  bool complete = false;       // Whether these two add up to the total.
};

// Called after each batch on the upload's thread. In an asynchronous upload that is a thread of the
// library's, on which signals are blocked and an exception ends the upload.
using ProgressFunction = void (*)(UploadProgress* progress);

// Made by createInstance and destroyed by releaseInstance. Every operation answers an
// AnalyticsResult, and throws only for want of memory. Any thread may call setProxyCredentials,
// sendEvents and cancel; the other operations are for one thread at a time, even during an upload.
class TALVO_API AnalyticsClient {
 public:
  AnalyticsClient(const AnalyticsClient&) = delete;
  AnalyticsClient& operator=(const AnalyticsClient&) = delete;

  // For the system's proxy, which the empty server name stands for; any other name is ignored. The
  // user may be a domain, a backslash and a name. A login with an empty half is not used.
  virtual std::int32_t setProxyCredentials(const std::string& user, const std::string& password,
                                           const std::string& server);

  // Events need at least one of the two. An empty text is refused.
  virtual std::int32_t setUserGuid(const std::string& guid);
  virtual std::int32_t setDeviceGuid(const std::string& guid);

  virtual std::int32_t getEventContext(EventContext& context);
  virtual std::int32_t setEventContext(const EventContext& context);

  // Queues one event, which is on the disk when the answer is kAnalyticsOk. The pairs are added to
  // the facts about the client and its platform, and replace those of the same key.
  virtual std::int32_t sendAnalytics(const EventMap& event) = 0;

  // Uploads up to `batches` times 25 queued events, and tells `progress`, which may be null. The
  // answer says that the upload has started or, when synchronous, has run; not what the server
  // said. An event that the server did not take is offered again after 600 seconds, and dropped at
  // its 51st failure. A client posts one batch at a time: one that meets another counts as failed.
  //
  // A child that is forked during an upload may exit or exec, but must not use any client.
  //
  // When the host exits, the upload ends without a further call of `progress`, and no new one
  // starts. Its events stay queued, and no failure is counted against them.
  virtual std::int32_t sendEvents(ProgressFunction progress, std::uint32_t batches,
                                  bool synchronous) = 0;

  // Stops the post that is under way, which counts as failed. The upload goes on with its next
  // batch.
  virtual std::int32_t cancel() = 0;

 protected:
  struct ProxyLogin {
    std::string user;
    std::string password;
  };

  AnalyticsClient() = default;
  ~AnalyticsClient() = default;

  ProxyLogin proxyCredentials() const {
    const std::lock_guard lock(proxyMutex_);
    return proxyCredentials_;
  }

  std::string userGuid_;
  std::string deviceGuid_;
  EventContext eventContext_;

 private:
  mutable std::mutex proxyMutex_;  // Uploads read the login on their own threads.
  ProxyLogin proxyCredentials_;
};

// The one type of client.
inline constexpr int kIngestClientType = 0;

// Null for another type, for parameters that lack what is required, and for want of memory. A
// missing queue or endpoint table shows only when the client is used. Any thread.
TALVO_API AnalyticsClient* createInstance(const InitParams& parameters, int type) noexcept;

// Has the client post no further batch, waits up to `timeoutMs`, and 30 seconds at most, for its
// uploads to end, destroys it and clears `*client`. With kAnalyticsFailed an upload is still
// running and nothing was freed: call again later.
//
// A progress function may release its client once `complete` is set. Before that, and while another
// thread is releasing the client, it gets kAnalyticsFailed at once.
TALVO_API std::int32_t releaseInstance(AnalyticsClient** client, int type,
                                       std::uint32_t timeoutMs) noexcept;

}  // namespace talvo::qrm::analytics
