// Each benchmark of the library's work is measured beside a floor: the least that such work costs.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace talvo::bench {

struct Comparison {
  std::string work;  // The names of two benchmarks.
  std::string floor;
  double limit;  // The work may take this many times as long as the floor.
};

// Shows the usual lines, and keeps each benchmark's median for the table of ratios.
class ComparingReporter : public benchmark::ConsoleReporter {
 public:
  ComparingReporter() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override;

  // A Markdown table, without the rows that a filter left out.
  void printRatios(const std::vector<Comparison>& comparisons) const;

 private:
  std::map<std::string, double> medianNanoseconds_;
};

// Ends the program: the time of work that failed would mean nothing.
void require(bool succeeded, const char* what);

// A path under the benchmark's TALVO_ROOT, whose folder is created.
std::string underRoot(const std::string& path);

}  // namespace talvo::bench
