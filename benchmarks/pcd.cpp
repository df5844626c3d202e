// Reads and writes through the PCD service's flat functions.

#include "talvo/pcd.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "benchmarks/comparison.h"
#include "pcd/slcache/file_name.h"

namespace talvo::bench {
namespace {

using Service = KestraRef<_KestraPCDService>;

constexpr int kReadKeys = 100;
constexpr char kPayload[] = "{11111111-1111-1111-1111-111111111111}";
constexpr char kValue[] = "a value of 24 characters";

std::vector<std::string> makeKeys(std::int64_t count) {
  std::vector<std::string> keys;
  while (std::ssize(keys) < count) keys.push_back("Setting" + std::to_string(keys.size()));
  return keys;
}

std::string elements(const std::string& name, const std::string& attribute, std::int64_t count) {
  std::string text;
  for (const std::string& key : makeKeys(count)) {
    text.append("<" + name).append(" " + attribute).append("=\"" + key).append("\">");
    text.append(kValue).append("</" + name).append(">");
  }
  return text;
}

std::string cacheDocument(const std::string& hive, std::int64_t keys) {
  return R"(<SLCInfo><node id="__SLCMeta__"><key id="VERSION">2</key><key id="IsValid">1</key>)"
         R"(<key id="TimeStamp">1700000000</key></node><node id=")" +
         hive + "\">" + elements("key", "id", keys) + "</node></SLCInfo>";
}

void layDownCacheHive(const std::string& hive, std::int64_t keys) {
  std::ofstream(underRoot("/var/lib/Talvo/SLCache/" + slcache::encodeSubDomainToFileName(hive)))
      << cacheDocument(hive, keys);
}

// Takes the keys in turn, so that no row gains from looking the same one up again and again.
template <typename Read>
void readEachKey(benchmark::State& state, Read read) {
  const auto keys = makeKeys(kReadKeys);
  read(keys.front());
  while (state.KeepRunningBatch(kReadKeys)) {
    for (const std::string& key : keys) read(key);
  }
}

void readThroughService(benchmark::State& state, const char* hive, PCDStoreKind store) {
  const Service service(PCDServiceGetShared(nullptr));
  readEachKey(state, [&](const std::string& key) {
    char value[256];
    require(PCDServiceValueForKeyInSubDomain(service.get(), value, sizeof value, key.c_str(), hive,
                                             store, false) == kPCDSuccess,
            "a read");
  });
}

void mapLookUp(benchmark::State& state) {
  std::map<std::string, std::string> map;
  for (const std::string& key : makeKeys(kReadKeys)) map[key] = kValue;
  readEachKey(state, [&](const std::string& key) { benchmark::DoNotOptimize(map.find(key)); });
}
BENCHMARK(mapLookUp);

void cacheRead(benchmark::State& state) {
  layDownCacheHive("ReadHive", kReadKeys);
  readThroughService(state, "ReadHive", kPCDCacheStore);
}
BENCHMARK(cacheRead);

void masterRead(benchmark::State& state) {
  std::ofstream(underRoot(std::string("/var/lib/Talvo/PCF/") + kPayload + ".L.xml"))
      << "<Configuration><Payload talvoCode=\"" << kPayload << "\">"
      << elements("Data", "key", kReadKeys) << "</Payload></Configuration>";
  readThroughService(state, kPayload, kPCDMasterStore);
}
BENCHMARK(masterRead);

// There is no folder SLData, and so no mirror.
void cacheWrite(benchmark::State& state) {
  layDownCacheHive("WriteHive", state.range(0));
  const Service service(PCDServiceGetShared(nullptr));
  const std::string key = "Setting" + std::to_string(state.range(0) / 2);
  std::string value = kValue;
  while (state.KeepRunning()) {
    value.front() = value.front() == 'a' ? 'A' : 'a';
    require(PCDServiceSetValueForKeyInSubDomain(service.get(), value.c_str(), key.c_str(),
                                                "WriteHive", kPCDCacheStore) == kPCDSuccess,
            "a write");
  }
}
BENCHMARK(cacheWrite)->Arg(100)->Arg(1000)->Arg(10000)->UseRealTime();

// In place, like the store: truncating first would make the floor dearer.
void bareFileWrite(benchmark::State& state) {
  const std::string path = underRoot("/bare-file");
  const std::string text = cacheDocument("WriteHive", state.range(0));
  while (state.KeepRunning()) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT, 0666);
    require(::write(file, text.data(), text.size()) == std::ssize(text) && ::fsync(file) == 0 &&
                ::close(file) == 0,
            "a bare write");
  }
}
BENCHMARK(bareFileWrite)->Arg(100)->UseRealTime();

}  // namespace
}  // namespace talvo::bench
