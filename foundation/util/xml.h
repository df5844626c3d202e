// The library's one way into TinyXML's parser, and look-ups in the trees that it builds.
#pragma once

#include <tinyxml.h>

#include <string>
#include <string_view>

namespace talvo {

inline constexpr int kMaxXmlDepth = 256;

// Parses untrusted text into an empty document; on false, its ErrorDesc says why. White space in
// texts is kept, and more than kMaxXmlDepth levels of elements are an error. Any thread may call.
bool parseXml(std::string_view text, TiXmlDocument& document,
              TiXmlEncoding encoding = TIXML_ENCODING_UNKNOWN);

// The same for the content of a file in place of LoadFile, which reads CR and CR LF as LF.
bool parseXmlFileText(std::string_view text, TiXmlDocument& document);

// The first child element of that name. Null when there is none, or for a null argument.
const TiXmlElement* findChildElement(const TiXmlNode* node, const char* childName);

// Both are false for a null argument or a missing child. The text, "" when the child has none, and
// the value, null when the child lacks the attribute, point into the tree.
bool getChildElementText(const TiXmlNode* node, const char* childName, const char** text);
bool getChildElementAttribute(const TiXmlNode* node, const char* childName,
                              const char* attributeName, const char** value);

}  // namespace talvo
