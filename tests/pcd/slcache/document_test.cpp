#include "pcd/slcache/document.h"

#include "tests/pcd/slcache/fixture.h"

namespace talvo::test {
namespace {

using testing::ElementsAre;
using CacheDocumentTest = CacheFixture;

TEST_F(CacheDocumentTest, AnyBytesComeBackAsHiveKeyAndValue) {
  std::string everyByte;
  for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  // Unpatched builds of TinyXML print whatever follows "&#x" without escaping it.
  const Names texts = {"&#x41;",
                       "&#x</key>;",
                       "&#x",
                       "&#65;&amp;",
                       "<![CDATA[]]>",
                       "\"both' \"",
                       " padded  ",
                       "a\r\nb\r\t",
                       "caf\xE9",
                       "\xF0",
                       "\xEF\xBB\xBF",
                       everyByte.substr(0, 128),
                       everyByte.substr(128)};

  for (const std::string& text : texts) {
    ASSERT_EQ(Cache().put(text, text), kOk) << text;
    ASSERT_EQ(Cache().put("k", "v", text.c_str()), kOk) << text;
  }
  Cache cache;
  for (const std::string& text : texts) {
    EXPECT_EQ(cache.get(text), text);
    EXPECT_EQ(cache.get("k", text.c_str()), "v") << text;
  }
  EXPECT_EQ(cache.keys(), texts);

  ASSERT_EQ(cache.put(" ", " \n\t"), kOk);
  EXPECT_EQ(cache.get(" "), "");
}

TEST_F(CacheDocumentTest, AValueComesBackWhateverAnotherProgramLeftInTheFile) {
  const std::string value = "]]>caf\xE9";
  for (const std::string& text :
       {R"(<?xml version="1.0"?>)" + document(key("k", "old")),
        "\xEF\xBB\xBF" + document(key("k", "old")), document(key("k", "<![CDATA[old]]>er")),
        document(key("k", "<!-- note -->old")), document(key("k", "<inner/>"))}) {
    writeFile(primary, text);
    Cache cache;
    ASSERT_EQ(cache.set("k", value), kOk) << text;
    EXPECT_EQ(cache.get("k"), value) << text;
    ASSERT_EQ(cache.commit(), kOk) << text;
    EXPECT_EQ(cache.get("k"), value) << text;
  }
  EXPECT_EQ(stored(), document(key("k", "]]&gt;caf\xE9<inner />")));
}

TEST_F(CacheDocumentTest, AKeyCanBeSetToPartOfItsOwnValue) {
  const std::string text(100, 'v');
  writeFile(primary, document(key("k", "-" + text)));
  Cache cache;
  const char* value = nullptr;
  ASSERT_EQ(SLCacheGetValue(cache.handle(), "abc", "k", &value), kOk);
  ASSERT_EQ(SLCacheSetValue(cache.handle(), "abc", "k", value + 1), kOk);
  EXPECT_EQ(cache.commit(), kOk);
  EXPECT_EQ(stored(), document(key("k", text)));
}

TEST_F(CacheDocumentTest, ElementsAreKnownByTheirFirstIdAlone) {
  writeFile(primary, R"(<root><a id="__SLCMeta__"><b id="VERSION"/></a><c id="abc">)"
                     R"(<d id="z">first</d><e/><f id="z">second</f><g id="Z"/></c></root>)");
  Cache cache;
  EXPECT_EQ(cache.get("z"), "first");
  EXPECT_EQ(cache.get("Z"), "");
  EXPECT_THAT(cache.keys(), ElementsAre("z", "z", "Z"));
}

TEST_F(CacheDocumentTest, ADocumentWithoutARootHasNoNodesToList) {
  const LastMessage message;
  SLCacheDoc document("abc");
  NameSet ids;
  EXPECT_EQ(document.collectSubDomainIds(ids), kException);
  EXPECT_EQ(message.text(), "4 Invalid document rootElement is null.");
  EXPECT_TRUE(ids.empty());
}

TEST_F(CacheDocumentTest, ReadingUpgradesVersionOneAndNoOther) {
  for (const std::string version : {"1", "2", "3", "", "word", "4294967297"}) {
    const std::string text = document(key("k", "v"), version);
    writeFile(primary, text);
    Cache cache;
    EXPECT_EQ(cache.get("k"), "v");
    EXPECT_EQ(cache.commit(), kOk);
    EXPECT_EQ(readFile(primary) == text, version != "1") << version;
  }

  writeFile(primary, R"(<SLCInfo><node id="__SLCMeta__">)" + key("VERSION", "1") +
                         R"(</node><node id="abc">)" + key("k", "v") + "</node></SLCInfo>");
  EXPECT_EQ(Cache().put("k", "new"), kOk);
  EXPECT_EQ(stored(), R"(<SLCInfo><node id="__SLCMeta__">)" + key("VERSION", "2") +
                          key("TimeStamp", "1") + key("IsValid", "1") +
                          R"(</node><node id="abc">)" + key("k", "new") + "</node></SLCInfo>");
}

TEST_F(CacheDocumentTest, ACorruptFileIsReportedOnceAndDeleted) {
  ASSERT_EQ(Cache().put("k", "v", "bystander"), kOk);
  std::string deep;
  for (int level = 0; level < 100'000; ++level) deep += "<a>";
  const std::string whole = document(key("k", "v"));
  Names texts = {"not XML", deep, std::string(200, '\0'), "<?xml version=\"1.0\"?><a>\xF0"};
  for (std::size_t length = 2; length < whole.size(); ++length) {
    texts.push_back(whole.substr(0, length));
  }

  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 200));
    writeFile(primary, text);
    writeFile(mirror, text);
    Cache cache;
    EXPECT_EQ(cache.set("k", "v"), kCorrupt);
    EXPECT_FALSE(exists(primary) || exists(mirror));
    EXPECT_EQ(cache.put("k", "v"), kOk);
  }
  EXPECT_EQ(Cache().get("k", "bystander"), "v");
}

TEST_F(CacheDocumentTest, AFileWithoutAVersionIsNeitherUsedNorTouched) {
  for (const char* text : {R"(<SLCInfo><node id="abc"/></SLCInfo>)", "<!-- no root -->"}) {
    Cache early;
    writeFile(primary, "");
    ASSERT_EQ(early.set("k", "v"), kOk);
    writeFile(primary, text);
    EXPECT_EQ(early.commit(), kSyncFailed);
    EXPECT_EQ(Cache().set("k", "v"), kNotFound);
    EXPECT_EQ(Cache().removeHive(), kNotFound);
    EXPECT_EQ(readFile(primary), text);
  }
}

}  // namespace
}  // namespace talvo::test
