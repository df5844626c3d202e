#include "benchmarks/comparison.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "os/folders.h"

namespace talvo::bench {

void ComparingReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.aggregate_name != "median") continue;
    const std::string& arguments = run.run_name.args;
    const std::string name =
        run.run_name.function_name + (arguments.empty() ? "" : '/' + arguments);
    medianNanoseconds_[name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns({run});
  }
}

void ComparingReporter::printRatios(const std::vector<Comparison>& comparisons) const {
  std::puts("\n| Work | ns | Floor | ns | Ratio | At most | |\n|---|--:|---|--:|--:|--:|---|");
  for (const auto& [work, floor, limit] : comparisons) {
    if (!medianNanoseconds_.contains(work) || !medianNanoseconds_.contains(floor)) continue;
    const double workTime = medianNanoseconds_.at(work);
    const double floorTime = medianNanoseconds_.at(floor);
    const double ratio = workTime / floorTime;
    std::printf("| %s | %.0f | %s | %.0f | %.2f | %g | %s |\n", work.c_str(), workTime,
                floor.c_str(), floorTime, ratio, limit, ratio <= limit ? "met" : "MISSED");
  }
}

void require(bool succeeded, const char* what) {
  if (!succeeded) throw std::runtime_error(std::string(what) + " failed");
}

std::string underRoot(const std::string& path) {
  const std::filesystem::path full = os::underRoot(path);
  create_directories(full.parent_path());
  return full;
}

}  // namespace talvo::bench
