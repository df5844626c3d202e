#pragma once

#include <tinyxml.h>

#include <string>

namespace talvo {

// Whether TinyXML, which recurses once for each level of elements, would go deeper than `limit`
// on this text. For parseXml, which pads the text and switches the condensing of white space off.
bool nestsDeeperThan(int limit, const std::string& text, TiXmlEncoding encoding);

}  // namespace talvo
