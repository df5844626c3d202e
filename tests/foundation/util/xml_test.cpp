/*
 * Feeds literal and generated documents to parseXml and parseXmlFileText, then looks into the
 * resulting trees. The depth and malformed-input tests build long texts with `repeat` and need
 * just the yes or no of `parses`, which drops its document. The others keep the document, since
 * they compare texts inside it.
 */
#include "foundation/util/xml.h"

#include <gtest/gtest.h>

namespace talvo::test {
namespace {

std::string repeat(const std::string& text, int count) {
  std::string all;
  while (count-- > 0) all += text;
  return all;
}

bool parses(const std::string& text) {
  TiXmlDocument document;
  const bool parsed = parseXml(text, document);
  // The result and the document's error flag must be opposites, so a refusal that leaves no error
  // behind fails here too.
  EXPECT_NE(parsed, document.Error());
  return parsed;
}

constexpr char kUtf8[] = R"(<?xml version="1.0" encoding="utf-8" ?>)";

TEST(Xml, AllowsTheDepthLimitAndNoMore) {
  // 255 levels plus the innermost `<a/>` make 256, which pass; one more makes 257. The closed
  // `<b/>` in each level must not add to the depth.
  EXPECT_TRUE(parses(repeat("<a><b/>", 255) + "<a/>" + repeat("</a>", 255)));
  EXPECT_FALSE(parses(repeat("<a>", 256) + "<a/>" + repeat("</a>", 256)));
  EXPECT_TRUE(parses("<a>" + repeat("<b c='>'>t</b><!-- <d> --><![CDATA[<e>]]>", 1000) + "</a>"));
}

TEST(Xml, SeesThroughEndTagsThatTheParserWouldNotTake) {
  for (const char* level : {"<a>", "<a>\xE9</a>", "<a b='/>'>", "<a b='\xC3'/>'>", "<a b=c>",
                            "<a><!--</a>-->", "<a><![CDATA[></a>]]>", "<a><x</a>",
                            "<\xEF\xBB\xBFz>", "<a>&#x</a>x41;", "<a><?xml version='></a>'?>"}) {
    EXPECT_FALSE(parses(kUtf8 + repeat(level, 100'000))) << level;
  }
}

TEST(Xml, StaysInsideATextThatEndsInALeadByte) {
  for (const char* start : {"<a>", "<a b='"}) {
    // The growing run of x moves the final 0xF0, which announces a four-byte character, through 32
    // offsets, with its other three bytes missing each time.
    for (int length = 0; length < 32; ++length) {
      EXPECT_FALSE(parses(kUtf8 + (start + std::string(length, 'x')) + "\xF0"));
    }
  }
}

TEST(Xml, KeepsWhiteSpaceAndTheHostsSetting) {
  TiXmlDocument memory;
  TiXmlDocument file;
  ASSERT_TRUE(parseXml("<a> x\r\n\ry </a>", memory));
  ASSERT_TRUE(parseXmlFileText("<a> x\r\n\ry </a>", file));
  EXPECT_STREQ(memory.RootElement()->GetText(), " x\r\n\ry ");
  EXPECT_STREQ(file.RootElement()->GetText(), " x\n\ny ");
  // TinyXML keeps this setting globally, so both parses must leave it as they found it.
  EXPECT_TRUE(TiXmlBase::IsWhiteSpaceCondensed());
}

TEST(Xml, LooksChildrenUp) {
  TiXmlDocument document;
  ASSERT_TRUE(
      parseXml("<r><!--a--><a n='1'>first</a><a>second</a><blank>  </blank></r>", document));
  const TiXmlElement* root = document.RootElement();
  const char* text = nullptr;

  EXPECT_TRUE(getChildElementText(root, "a", &text));
  EXPECT_STREQ(text, "first");
  EXPECT_TRUE(getChildElementText(root, "blank", &text));
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(getChildElementText(root, "A", &text));
  EXPECT_FALSE(getChildElementText(nullptr, "a", &text));

  EXPECT_TRUE(getChildElementAttribute(root, "a", "n", &text));
  EXPECT_STREQ(text, "1");
  EXPECT_TRUE(getChildElementAttribute(root, "a", "other", &text));
  // A missing attribute still returns true once the child is found, so callers have to test the
  // pointer as well.
  EXPECT_EQ(text, nullptr);
}

}  // namespace
}  // namespace talvo::test
