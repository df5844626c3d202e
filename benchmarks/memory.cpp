#include "benchmarks/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "benchmarks/comparison.h"
#include "talvo/pcd.h"

namespace talvo::bench {
namespace {

using Service = KestraRef<_KestraPCDService>;

constexpr long kLimitKibibytes = 1024;

long residentKibibytes() {
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * ::getpagesize() / 1024;
}

long openDescriptors() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
}

void printGrowth(const char* name, int rounds, const std::function<void()>& round) {
  const long descriptors = openDescriptors();
  // What the earlier benchmarks have freed would otherwise hide a leak.
  ::malloc_trim(0);
  for (int i = 0; i < 100; ++i) round();
  const long resident = residentKibibytes();
  for (int i = 0; i < rounds; ++i) round();

  const long growth = residentKibibytes() - resident;
  const long leftOpen = openDescriptors() - descriptors;
  std::printf("| %d %s | %ld | %ld | %s |\n", rounds, name, growth, leftOpen,
              growth <= kLimitKibibytes && leftOpen == 0 ? "met" : "MISSED");
}

void write(const Service& service) {
  require(service->SetValueForKeyInSubDomain("a value of 24 characters", "Key", "MemoryHive",
                                             kPCDCacheStore) == kPCDSuccess,
          "a write");
}

}  // namespace

void printMemoryUse() {
  std::puts("\n| Work | Resident growth, KiB | Descriptors left open | |\n|---|--:|--:|---|");
  {
    const Service service(PCDServiceGetShared(nullptr));
    write(service);
    printGrowth("reads of one key", 1'000'000, [&] {
      char value[64];
      require(PCDServiceValueForKeyInSubDomain(service.get(), value, sizeof value, "Key",
                                               "MemoryHive", kPCDCacheStore, false) == kPCDSuccess,
              "a read");
    });
  }
  printGrowth("gets, writes and releases", 10'000,
              [] { write(Service(PCDServiceGetShared(nullptr))); });
}

}  // namespace talvo::bench
