/*
 * Keeps texts in order behind free functions that give a null list a neutral answer and let no
 * exception out. A successful append puts the cursor back at the start, so appending in the middle
 * of a walk makes Next begin again with the first text.
 */
#include "foundation/services/string_list.h"

#include <utility>

namespace {

constexpr std::uint32_t kTypeCode = 0x246C7374;  // "$lst"

}  // namespace

void _KestraStringList::Append(std::string text) {
  strings_.push_back(std::move(text));
  Rewind();
}

void _KestraStringList::AppendAll(std::vector<std::string> texts) {
  const std::size_t size = strings_.size();
  try {
    for (std::string& text : texts) strings_.push_back(std::move(text));
  } catch (...) {
    // Takes off what was added before the throw. The cursor needs no repair, since Rewind has not
    // run yet.
    strings_.resize(size);
    throw;
  }
  Rewind();
}

const char* _KestraStringList::Next() {
  return cursor_ < strings_.size() ? strings_[cursor_++].c_str() : nullptr;
}

_KestraStringList* StringListCreate() {
  try {
    return new _KestraStringList;
  } catch (...) {
    return nullptr;
  }
}

std::int32_t StringListCount(const _KestraStringList* list) {
  return list != nullptr ? list->Count() : 0;
}

void StringListAppend(_KestraStringList* list, const char* text) {
  if (list == nullptr || text == nullptr) return;
  try {
    list->Append(text);
  } catch (...) {
    // No memory; the list is as it was.
  }
}

void StringListRewind(_KestraStringList* list) {
  if (list != nullptr) list->Rewind();
}

const char* StringListNext(_KestraStringList* list) {
  return list != nullptr ? list->Next() : nullptr;
}

std::uint32_t StringListTypeCode() {
  return kTypeCode;
}
