// Each benchmark of the library's work is measured beside a floor: the least that such work costs.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace talvo::bench {

struct Comparison {
  std::string work;  // The names of two benchmarks.
  std::string floor;
  double limit;  // The work may take this many times as long as the floor.
};

// Times each work and its floor in turns, so that both meet the same moods of the machine, and
// prints a Markdown table of the medians of the pairs' ratios with their spread. Comparisons that
// the caller's filter leaves out are skipped.
void compare(const std::vector<Comparison>& comparisons, int pairs);

// Ends the program: the time of work that failed would mean nothing.
void require(bool succeeded, const char* what);

// A path under the benchmark's TALVO_ROOT, whose folder is created.
std::string underRoot(const std::string& path);

}  // namespace talvo::bench
