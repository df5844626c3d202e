#include "foundation/util/xml_depth.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace talvo {
namespace {

// Every element begins with a "<" that no "/" follows.
bool hasMoreStartTagsThan(int limit, std::string_view text) {
  int count = 0;
  for (auto at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (!text.substr(at).starts_with("</") && ++count > limit) return true;
  }
  return false;
}

// Walks the text as the parser will, but in a loop. Every token is read by TinyXML's own lexer: a
// scanner of ours could be made to see an end tag where TinyXML sees part of a text, for instance
// behind a stray UTF-8 lead byte. The lexer is protected, hence the base class. Where the text is
// malformed the walk may go on further than the parser does, never less far.
class DepthProbe : private TiXmlDocument {
 public:
  explicit DepthProbe(TiXmlEncoding encoding) : encoding_(encoding) {}

  bool exceeds(int limit, const char* cursor) {
    if (encoding_ == TIXML_ENCODING_UNKNOWN && std::strncmp(cursor, "\xEF\xBB\xBF", 3) == 0) {
      encoding_ = TIXML_ENCODING_UTF8;
    }
    while (cursor != nullptr && *cursor != '\0' && deepest_ <= limit) cursor = skipToken(cursor);
    return deepest_ > limit;
  }

 private:
  // These answer the position behind what they skip, or null where the parser gives up.
  const char* skipToken(const char* start) {
    const char* cursor = SkipWhiteSpace(start, encoding_);
    if (cursor == nullptr || *cursor == '\0') return nullptr;
    if (open_ > 0 && *cursor != '<') return TiXmlText("").Parse(start, nullptr, encoding_);
    if (open_ > 0 && cursor[1] == '/') return skipEndTag(cursor);

    const std::unique_ptr<TiXmlNode> node(Identify(cursor, encoding_));
    if (!node) return nullptr;
    if (node->ToElement() != nullptr) return skipStartTag(cursor);
    cursor = node->Parse(cursor, nullptr, encoding_);
    if (open_ == 0 && node->ToDeclaration() != nullptr) adoptEncoding(*node->ToDeclaration());
    return cursor;
  }

  const char* skipStartTag(const char* cursor) {
    deepest_ = std::max(deepest_, open_ + 1);
    std::string name;
    cursor = ReadName(SkipWhiteSpace(cursor + 1, encoding_), &name, encoding_);
    while ((cursor = SkipWhiteSpace(cursor, encoding_)) != nullptr && *cursor != '\0') {
      if (*cursor == '/') return cursor[1] == '>' ? cursor + 2 : nullptr;
      if (*cursor == '>') {
        ++open_;
        return cursor + 1;
      }
      cursor = TiXmlAttribute().Parse(cursor, nullptr, encoding_);
    }
    return nullptr;
  }

  const char* skipEndTag(const char* cursor) {
    --open_;
    const char* end = std::strchr(cursor, '>');
    return end != nullptr ? end + 1 : nullptr;
  }

  void adoptEncoding(const TiXmlDeclaration& declaration) {
    if (encoding_ != TIXML_ENCODING_UNKNOWN) return;
    const char* name = declaration.Encoding();
    const bool utf8 = *name == '\0' || StringEqual(name, "UTF-8", true, encoding_) ||
                      StringEqual(name, "UTF8", true, encoding_);
    encoding_ = utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY;
  }

  TiXmlEncoding encoding_;
  int open_ = 0;
  int deepest_ = 0;
};

}  // namespace

bool nestsDeeperThan(int limit, const std::string& text, TiXmlEncoding encoding) {
  return hasMoreStartTagsThan(limit, text) && DepthProbe(encoding).exceeds(limit, text.c_str());
}

}  // namespace talvo
