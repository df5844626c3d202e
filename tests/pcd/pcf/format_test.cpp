/*
 * Fixes the file format from both sides: which documents a load accepts, how codes, items and text
 * are read, and the exact bytes that a commit writes. The tests put documents together as text,
 * load them through a Session and compare results, keys and values. For the round trip, one
 * session writes and a new one reads the file back. Refused documents answer 7 to 10 by the kind
 * of defect, and text that is not UTF-8 answers 4 when it is set.
 */
#include "pcd/pcf/config_folder.h"
#include "tests/pcd/pcf/master_store.h"

namespace talvo::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using PcfFormatTest = MasterStore;

std::string inRoot(const std::string& children) {
  return "<Configuration>" + children + "</Configuration>";
}

TEST_F(PcfFormatTest, WritesTheFileByteForByte) {
  install(kAlpha,
          "<Data key='k' protected='yes'>kept</Data><Data key='a' protected=''>&lt;</Data>"
          "<Data key='plain' protected='1'>p</Data>",
          other("~" + kAlpha, item("z", "1") + item("Z", "")) + other("a&amp;&quot;b", ""));
  Session session;
  ASSERT_EQ(session.set(kAlpha, "<\"&'>", "<\"&'> %s"), 0);
  // Key k exists twice, once plain and once protected. The store changes the plain one and the
  // protected one stays "kept".
  ASSERT_EQ(session.store(kAlpha, "k", "shown"), 0);

  // Subdomains are sorted by the bytes of their codes, not by element: 'a' before '{' before '~'.
  // Within one, the plain items come first and the protected ones after them, each group sorted by
  // key. A double quote is escaped in an attribute but not in text, and "%s" passes through
  // untouched.
  EXPECT_EQ(readFile(fileOf(kAlpha)),
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
            "<Configuration>\n"
            "\t<Other talvoCode=\"a&amp;&quot;b\">\n"
            "\t</Other>\n"
            "\t<Payload talvoCode=\"{AAAAAAAA-0000-0000-0000-000000000001}\">\n"
            "\t\t<Data key=\"&lt;&quot;&amp;'&gt;\">&lt;\"&amp;'&gt; %s</Data>\n"
            "\t\t<Data key=\"LicensingCode\">LE</Data>\n"
            "\t\t<Data key=\"k\">shown</Data>\n"
            "\t\t<Data key=\"plain\">p</Data>\n"
            "\t\t<Data key=\"a\" protected=\"\">&lt;</Data>\n"
            "\t\t<Data key=\"k\" protected=\"yes\">kept</Data>\n"
            "\t</Payload>\n"
            "\t<Other talvoCode=\"~{AAAAAAAA-0000-0000-0000-000000000001}\">\n"
            "\t\t<Data key=\"Z\"></Data>\n"
            "\t\t<Data key=\"z\">1</Data>\n"
            "\t</Other>\n"
            "</Configuration>");
}

TEST_F(PcfFormatTest, TakesAWholeDocumentOrNothing) {
  const std::string payload = "<Payload talvoCode='p'/>";
  // 100,000 elements opened inside each other and never closed: the load has to refuse them with 7
  // and not run out of stack on the way.
  std::string nested;
  for (int level = 0; level < 100'000; ++level) nested += "<a>";

  // 7 is for text that is not well formed or has no accepted root with exactly one Payload, 8 for
  // a comment or text where an element belongs, 9 for a subdomain without a usable code, and 10
  // for an item without a key.
  const std::pair<std::string, int> cases[] = {
      {inRoot(payload), 0},
      {"\uFEFF<!-- note --><ConfigurationSet>" + payload + "<Unknown/></ConfigurationSet>", 0},
      {"", 7},
      {"not XML", 7},
      {"<Configuration>" + payload, 7},
      {"\uFEFF<Configuration>" + payload + "\xF0", 7},
      {inRoot(payload + nested), 7},
      {"<Config>" + payload + "</Config>", 7},
      {"<configuration>" + payload + "</configuration>", 7},
      {inRoot(other("o", "")), 7},
      {inRoot(payload + payload), 7},
      {inRoot("<!--Payload-->"), 8},
      {inRoot(payload + "Other"), 8},
      {document("p", "<!--Data-->"), 8},
      {inRoot("<Payload/>"), 9},
      {inRoot(payload + "<Other><Data key='defaultTalvoCode' protected='0'>o</Data></Other>"), 9},
      {inRoot(payload + other("o", "<Data/>") + other("later", "")), 10},
      {inRoot(payload + other("earlier", "") + other("o", "<Data/>")), 10},
  };
  for (const auto& [text, result] : cases) {
    SCOPED_TRACE(text.substr(0, 200));
    writeFile(at("/config.xml"), text);
    Session session;
    EXPECT_EQ(session.load(at("/config.xml")), result);
    // Even where a good payload comes before the defect, none of it may stay in the session.
    EXPECT_EQ(session.hives().size(), result == 0 ? 1 : 0);
  }
}

TEST_F(PcfFormatTest, ReadsItems) {
  std::string items = item("twice", "first") + item("twice", "second") + item("blank", "   ") +
                      item("padded", " a  b ") + item("lines", "a\r\nb\rc") +
                      item("late", "<!---->text") + item("coded", "&#x41;&amp;");
  // Only a mark that begins with 1 makes an item visible, so "10" and "1x" are listed below while
  // "0", "", "true" and "2" are hidden.
  for (const std::string mark : {"1", "10", "1x", "0", "", "true", "2"}) {
    items += "<Data key='mark" + mark + "' protected='" + mark + "'/>";
  }
  install(kAlpha, items, other("o", item("a", "1")) + other("o", item("b", "2")));

  Session session;
  EXPECT_THAT(session.keys(kAlpha), ElementsAre("LicensingCode", "blank", "coded", "late", "lines",
                                                "mark1", "mark10", "mark1x", "padded", "twice"));
  // The first of two items with the same key wins, and likewise the first of two subdomains with
  // the same code: "o" has "a" but not "b".
  EXPECT_EQ(session.get(kAlpha, "twice"), "first");
  EXPECT_EQ(session.get(kAlpha, "blank"), "");
  EXPECT_EQ(session.get(kAlpha, "padded"), " a  b ");
  EXPECT_EQ(session.get(kAlpha, "lines"), "a\nb\nc");
  // The value is taken from the item's first node, here a comment, so the text after it does not
  // count.
  EXPECT_EQ(session.get(kAlpha, "late"), "");
  EXPECT_EQ(session.get(kAlpha, "coded"), "A&");
  EXPECT_THAT(session.keys("o"), ElementsAre("a"));
}

TEST_F(PcfFormatTest, FindsTheCodeInAnAttributeOrAnItem) {
  const std::string rest = item("defaultTalvoCode", "item") + "</Payload>";
  writeFile(at("/both"), inRoot("<Payload defaultTalvoCode='default' talvoCode='own'>" + rest));
  writeFile(at("/default"), inRoot("<Payload defaultTalvoCode='default'>" + rest));
  writeFile(at("/item"), inRoot("<Payload>" + rest));

  Session session;
  ASSERT_EQ(session.load(at("/both")), 0);
  ASSERT_EQ(session.load(at("/default")), 0);
  EXPECT_EQ(pcf::PCFClientUsingFile(session.handle()), 255);
  ASSERT_EQ(session.load(at("/item")), 0);
  ASSERT_EQ(session.load(at("/both")), 0);
  EXPECT_EQ(pcf::PCFClientUsingFile(session.handle()), 0);
  // The talvoCode attribute goes before defaultTalvoCode, and the item counts only when neither is
  // there. A document loaded twice is listed twice, in the order of loading.
  EXPECT_THAT(session.hives(), ElementsAre("own", "default", "item", "own"));
  EXPECT_EQ(session.get("item", "defaultTalvoCode"), "item");
}

TEST_F(PcfFormatTest, AwkwardKeysAndValuesComeBackUnchanged) {
  std::vector<std::string> texts = {"&#x41;",  "&amp;",         "]]>",          "<!--Data-->",
                                    " a\t\n ", "\uFEFF",        "\uFEFFtext",   " \uFFFE ",
                                    "\uFFFF",  "\u00E9\u20AC<", "\U0010FFFF\"", "\u00A0"};
  // In a key each quote is written as &quot;, so these 5000 characters take up 30,000 in the file.
  texts.emplace_back(5000, '"');
  // Puts each ASCII character at both ends of a text, where trimming would show. The carriage
  // return is left out because a value gives it back as a line feed, as checked at the end.
  for (char byte = 1; byte != 0x7F; ++byte) {
    if (byte != '\r') texts.push_back({byte, 'x', byte});
  }
  const std::string longName(5000, 'n');
  install(kAlpha, "", other(longName, item("k", "v")));

  Session writer;
  for (const std::string& text : texts) ASSERT_EQ(writer.set(kAlpha, text, text), 0);
  ASSERT_EQ(writer.set(kAlpha, "blank", " \t"), 0);
  // This one commit writes everything set above.
  ASSERT_EQ(writer.store(kAlpha, "\r\n", "a\rb"), 0);

  Session reader;
  for (const std::string& text : texts) EXPECT_EQ(reader.get(kAlpha, text), text);
  EXPECT_EQ(reader.get(longName, "k"), "v");
  // The two things that a value does not keep.
  EXPECT_EQ(reader.get(kAlpha, "blank"), "");
  // The key kept its carriage return, or it would not be found here; only the value's became a
  // line feed.
  EXPECT_EQ(reader.get(kAlpha, "\r\n"), "a\nb");
}

TEST_F(PcfFormatTest, RefusesWhatIsNotUtf8) {
  install(kAlpha);
  Session session;
  for (const char* text : {"caf\xE9", "\xC3(", "\x80", "\xC0\xAF", "\xE0\x9F\xBF", "\xED\xA0\x80",
                           "\xF0\x9F\x98", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF"}) {
    EXPECT_EQ(session.set(kAlpha, "key", text), 4) << testing::PrintToString(text);
    EXPECT_EQ(session.set(kAlpha, text, "value"), 4) << testing::PrintToString(text);
  }
  // No refused text may leave an entry behind, under the good key or the bad one.
  EXPECT_THAT(session.keys(kAlpha), ElementsAre("LicensingCode"));
}

TEST_F(PcfFormatTest, AFileInAnotherEncodingSurvivesItsCommit) {
  install(kAlpha, item("inside", "caf\xE9 noir") + item("last", "caf\xE9") +
                      item("markup", "\xE9&lt;b") + item("cl\xE9", "v"));
  ASSERT_EQ(Session().store(kAlpha, "new", "value"), 0);

  Session reader;
  EXPECT_EQ(reader.get(kAlpha, "new"), "value");
  // The byte comes back as it was when ordinary text follows it. Right before markup or a closing
  // quote, as in the three checks below, it is read as U+00E9.
  EXPECT_EQ(reader.get(kAlpha, "inside"), "caf\xE9 noir");
  EXPECT_EQ(reader.get(kAlpha, "last"), "caf\u00E9");
  EXPECT_EQ(reader.get(kAlpha, "markup"), "\u00E9<b");
  EXPECT_EQ(reader.get(kAlpha, "cl\u00E9"), "v");
}

TEST_F(PcfFormatTest, OnlyABracedGuidAndAPlainSecondPartNameAFile) {
  EXPECT_EQ(pcf::makeConfigFilePath(kAlpha, "LE"), fileOf(kAlpha));
  // With its braces a code is 38 characters long. The cases below are empty, 37 or 39 long, or
  // have one wrong bracket; the last has the right length, 5 + 32 + 1, but contains slashes.
  const std::string inner(36, 'x');
  for (const std::string& code :
       {std::string(), '{' + inner.substr(1) + '}', '{' + inner + "x}", '(' + inner + '}',
        '{' + inner + ')', "{/../" + inner.substr(4) + '}'}) {
    EXPECT_THAT(pcf::makeConfigFilePath(code, "LE"), IsEmpty()) << code;
  }
  EXPECT_THAT(pcf::makeConfigFilePath(kAlpha, ""), IsEmpty());
  EXPECT_THAT(pcf::makeConfigFilePath(kAlpha, "/../../escape"), IsEmpty());
}

}  // namespace
}  // namespace talvo::test
