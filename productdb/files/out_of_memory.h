#pragma once

#include <new>
#include <stdexcept>
#include <type_traits>

namespace talvo::productdb {

// What `work` answers, or `fallback` when it runs out of memory. Nothing else makes the product
// databases throw, so this is what keeps exceptions from their hosts.
template <typename Work>
auto ifOutOfMemory(std::invoke_result_t<Work> fallback, Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return fallback;
  } catch (const std::length_error&) {
    return fallback;
  }
}

}  // namespace talvo::productdb
