// Regions and chains as texts, which compare and print well.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

#include "talvo/foundation.h"

namespace talvo::test {

inline CConstMem regionOf(std::string_view text) {
  return {text.data(), static_cast<std::uint32_t>(text.size())};
}

inline std::string textOf(const IConstMem& region) {
  return {region.data(), region.data() + region.length()};
}

// Such as "Simple 0x2 file:12 < CErr file:7", newest first.
inline std::string chainOf(const ChainedException& head) {
  std::ostringstream text;
  for (auto link = head.beginChain(); link != head.endChain(); ++link) {
    if (link != head.beginChain()) text << " < ";
    const auto* placed = dynamic_cast<const CErr*>(&*link);
    if (placed == nullptr) {
      text << (&*link == &ChainingFailure::getInstance() ? "ChainingFailure" : "other");
      continue;
    }
    if (const auto* coded = dynamic_cast<const SimpleException*>(placed)) {
      text << (dynamic_cast<const PlatformException*>(coded) ? "Platform" : "Simple") << " 0x"
           << std::hex << coded->code() << std::dec;
    } else {
      text << "CErr";
    }
    text << ' ' << placed->file() << ':' << placed->line();
  }
  return text.str();
}

template <typename Action>
std::string thrownBy(Action action) {
  try {
    action();
  } catch (const SimpleException& thrown) {
    return chainOf(thrown);
  }
  return "nothing";
}

}  // namespace talvo::test
