// Works in a folder of its own in the current one, so the disk that is measured is the current one.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "benchmarks/comparison.h"
#include "benchmarks/memory.h"

namespace {

void measure() {
  talvo::bench::ComparingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios({
      {"cacheRead", "mapLookUp", 5},
      {"cacheWrite/100", "bareFileWrite/100", 4},
      {"cacheWrite/10000", "cacheWrite/1000", 12},
      {"masterRead", "mapLookUp", 10},
      {"domainDataGet", "bareSqliteGet", 1.2},
      {"domainDataSet", "bareSqliteSet", 1.2},
      {"logRecord", "bareSemopsAndWrite", 1.3},
      {"queueEvent", "bareSqliteInsert", 1.3},
      {"encodeBase64", "opensslEncodeBlock", 1.5},
      {"decodeBase64", "opensslDecodeBlock", 1.5},
  });
  talvo::bench::printMemoryUse();
}

}  // namespace

int main(int argc, char** argv) {
  // Repetitions in random order put the work and its floor through the same moods of the machine.
  // The caller's own flags come later, and win.
  char repetitions[] = "--benchmark_repetitions=9";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  char duration[] = "--benchmark_min_time=0.15";
  std::vector<char*> arguments = {argv[0], repetitions, interleaving, duration};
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
