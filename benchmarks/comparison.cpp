#include "benchmarks/comparison.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "os/folders.h"

namespace talvo::bench {
namespace {

// Keeps the time of the runs of one benchmark, and shows nothing.
class Timer : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& /*context*/) override { return true; }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      require(!run.error_occurred, run.error_message.c_str());
      nanoseconds_ += run.GetAdjustedRealTime();
      ++runs_;
    }
  }

  // Nanoseconds an iteration of the benchmark of that name, the mean of its repetitions.
  double time(const std::string& name) {
    nanoseconds_ = 0;
    runs_ = 0;
    // A benchmark timed by the clock on the wall carries that in its name.
    benchmark::RunSpecifiedBenchmarks(this, '^' + name + "(/real_time)?$");
    require(runs_ > 0, ("running " + name).c_str());
    return nanoseconds_ / runs_;
  }

 private:
  double nanoseconds_ = 0;
  int runs_ = 0;
};

double median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (values.size() % 2 == 1) return *middle;
  return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

bool selected(const Comparison& comparison, const std::string& filter) {
  if (filter.empty() || filter == "." || filter == "all") return true;
  const std::regex pattern(filter);
  return std::regex_search(comparison.work, pattern) ||
         std::regex_search(comparison.floor, pattern);
}

}  // namespace

void compare(const std::vector<Comparison>& comparisons, int pairs) {
  std::printf(
      "\nMedians of %d pairs, each timing the work and its floor one after the other; the "
      "spread is the least and the greatest ratio of a pair.\n",
      pairs);
  std::puts(
      "\n| Work | ns | Floor | ns | Ratio | Spread | At most | |\n"
      "|---|--:|---|--:|--:|--:|--:|---|");
  const std::string filter = benchmark::GetBenchmarkFilter();
  Timer timer;
  for (const Comparison& comparison : comparisons) {
    if (!selected(comparison, filter)) continue;
    std::vector<double> work, floor, ratios;
    for (int pair = 0; pair < pairs; ++pair) {
      // Alternating which goes first cancels what the first of a pair pays for the other.
      if (pair % 2 == 0) {
        work.push_back(timer.time(comparison.work));
        floor.push_back(timer.time(comparison.floor));
      } else {
        floor.push_back(timer.time(comparison.floor));
        work.push_back(timer.time(comparison.work));
      }
      ratios.push_back(work.back() / floor.back());
    }
    const double ratio = median(ratios);
    const auto [least, greatest] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("| %s | %.0f | %s | %.0f | %.2f | %.2f–%.2f | %g | %s |\n", comparison.work.c_str(),
                median(work), comparison.floor.c_str(), median(floor), ratio, *least, *greatest,
                comparison.limit, ratio <= comparison.limit ? "met" : "MISSED");
    std::fflush(stdout);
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
