#include "analytics/dispatch/versions.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace talvo::qrm::analytics {
namespace {

constexpr std::int64_t kNoComponent = -1;

std::int64_t nextVersionComponent(std::string_view text, std::size_t& position) {
  if (position >= text.size()) return kNoComponent;
  const std::size_t end = std::min(text.find('.', position), text.size());
  std::uint32_t number = 0;
  const auto read = std::from_chars(text.data() + position, text.data() + end, number);
  position = end + 1;
  const bool isHuge = read.ec == std::errc::result_out_of_range;
  return isHuge ? std::numeric_limits<std::int64_t>::max() : number;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? 0 : -1;
  if (b.empty()) return 1;

  std::size_t inA = 0;
  std::size_t inB = 0;
  while (inA < a.size() || inB < b.size()) {
    const auto ofA = std::max<std::int64_t>(nextVersionComponent(a, inA), 0);
    const auto ofB = std::max<std::int64_t>(nextVersionComponent(b, inB), 0);
    if (ofA != ofB) return ofA < ofB ? -1 : 1;
  }
  return 0;
}

}  // namespace talvo::qrm::analytics
