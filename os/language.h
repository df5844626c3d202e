// The languages that the host's environment asks for, read anew at each call. Any thread may call.
#pragma once

#include <string>
#include <vector>

namespace talvo::os {

// Tags such as "de-DE", the most wanted first: the list in LANGUAGE, else the current locale. As
// for gettext, the locales "C" and "POSIX", and no locale at all, ask for no language, whatever
// LANGUAGE holds.
std::vector<std::string> preferredLanguages();

// The first of LC_ALL, LC_MESSAGES and LANG that is not empty, in the form "de_DE"; else empty.
std::string currentLocale();

}  // namespace talvo::os
