#include "pcd/slcache/string_list.h"

#include <cstdlib>

#include "foundation/util/strings.h"

namespace talvo::slcache {

char** makeStringList(std::span<const char* const> texts) {
  auto** list = static_cast<char**>(std::calloc(texts.size() + 1, sizeof(char*)));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    list[i] = duplicateString(texts[i]);
    if (list[i] == nullptr) {
      freeStringList(list);
      return nullptr;
    }
  }
  return list;
}

void freeStringList(char** list) {
  for (char** text = list; *text != nullptr; ++text) std::free(*text);
  std::free(list);
}

}  // namespace talvo::slcache
