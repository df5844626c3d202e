#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "talvo/foundation/service_object.h"
#include "talvo/foundation/services.h"

// Strings in the order appended, with a read cursor. One thread at a time.
class _KestraStringList final : public KestraRefObject {
 public:
  std::uint32_t TypeCode() const override { return StringListTypeCode(); }

  std::int32_t Count() const { return static_cast<std::int32_t>(strings_.size()); }

  // Also rewinds.
  void Append(std::string text);
  // All of them and rewinds, or, when that throws, none and leaves the cursor where it was.
  void AppendAll(std::vector<std::string> texts);
  void Rewind() { cursor_ = 0; }
  // Null at the end.
  const char* Next();

 private:
  std::deque<std::string> strings_;  // Appending moves no text that Next has handed out.
  std::size_t cursor_ = 0;
};
