// Conversions between narrow and wide text, one character at a time: nothing here decodes UTF-8.
// Each of the four character functions keeps to the global C++ locale of its first call. Any thread
// may call these.
#pragma once

#include <string>

#include "talvo/export.h"

// "/"
extern TALVO_API const std::string PATH_SEPARATOR;

// A blank for a character that the locale cannot narrow.
TALVO_API char NarrowChar(wchar_t character);
// The byte counts as signed: 0x80 to 0xFF give -128 to -1.
TALVO_API wchar_t WidenChar(const char& character);
TALVO_API char ToLowerChar(char character);
TALVO_API char ToUpperChar(char character);

// The same for every character of a text, which keeps its length.
TALVO_API std::string WideToNarrowString(const std::wstring& text);
TALVO_API std::wstring NarrowToWideString(const std::string& text);
TALVO_API std::string NarrowToLowerString(const std::string& text);
TALVO_API std::string NarrowToUpperString(const std::string& text);

// Removes blanks, \t, \n, \v, \f and \r from both ends, whatever the locale.
TALVO_API void trimwhitespace(std::string& text);
