// The lists that the cache store hands out: heap copies of texts, and a null pointer behind them.
#pragma once

#include <span>

namespace talvo::slcache {

// Null for want of memory.
char** makeStringList(std::span<const char* const> texts);

void freeStringList(char** list);

}  // namespace talvo::slcache
