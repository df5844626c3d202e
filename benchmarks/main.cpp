// Works in a folder of its own in the current one, so the disk that is measured is the current one.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "benchmarks/comparison.h"
#include "benchmarks/memory.h"

namespace {

constexpr int kPairs = 9;

void measure() {
  talvo::bench::compare(
      {
          {"cacheRead", "mapLookUp", 5},
          {"cacheWrite/100", "bareFileWrite/100", 4},
          {"cacheWrite/10000", "cacheWrite/1000", 12},
          {"masterRead", "mapLookUp", 10},
          {"domainDataGet", "bareSqliteGet", 1.2},
          {"domainDataSet", "bareSqliteSet", 1.2},
          {"cacheSession", "bareSqliteSession", 3},
          {"logRecord", "bareSemopsAndWrite", 1.15},
          {"queueEvent", "bareSqliteInsert", 1.3},
          {"encodeBase64", "opensslEncodeBlock", 1.5},
          {"decodeBase64", "opensslDecodeBlock", 1.5},
      },
      kPairs);
  talvo::bench::printMemoryUse();
}

}  // namespace

int main(int argc, char** argv) {
  // Each run of a benchmark is one half of a pair. The caller's own flags come later, and win.
  char duration[] = "--benchmark_min_time=0.15";
  std::vector<char*> arguments = {argv[0], duration};
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 2;

  const auto root = std::filesystem::absolute("benchmark-root-" + std::to_string(::getpid()));
  ::setenv("TALVO_ROOT", root.c_str(), 1);
  int status = 0;
  try {
    measure();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  }
  std::filesystem::remove_all(root);
  return status;
}
