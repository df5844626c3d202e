// Two handles take turns: `ours` reads the hive, `theirs` changes the file, `ours` commits.
#include "tests/pcd/slcache/fixture.h"

namespace talvo::test {
namespace {

class CacheMergeTest : public CacheFixture {
 protected:
  CacheMergeTest() {
    writeFile(primary, document(key("a", "1") + key("b", "2")));
    EXPECT_EQ(ours.get("a"), "1");
    EXPECT_EQ(ours.get("b"), "2");
  }

  Cache ours;
  Cache theirs;
};

TEST_F(CacheMergeTest, OnlyTheKeysThatWereSetWin) {
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(theirs.put(name, "theirs"), kOk);
  EXPECT_EQ(ours.get("a"), "1");
  for (const char* name : {"z", "y", "b"}) ASSERT_EQ(ours.set(name, "ours"), kOk);

  EXPECT_EQ(ours.commit(), kOk);
  EXPECT_EQ(stored(), document(key("a", "theirs") + key("b", "ours") + key("c", "theirs") +
                               key("y", "ours") + key("z", "ours")));
  EXPECT_EQ(ours.get("a"), "theirs");
}

TEST_F(CacheMergeTest, AKeyThatIsRemovedAndSetAgainMovesToTheEnd) {
  ASSERT_EQ(ours.remove("a"), kOk);
  EXPECT_EQ(ours.put("a", "again"), kOk);
  EXPECT_EQ(stored(), document(key("b", "2") + key("a", "again")));
}

TEST_F(CacheMergeTest, RemovingOurLastKeyKeepsTheirs) {
  ASSERT_EQ(theirs.put("c", "3"), kOk);
  for (const char* name : {"a", "b"}) ASSERT_EQ(ours.remove(name), kOk);
  EXPECT_EQ(ours.commit(), kOk);
  EXPECT_EQ(stored(), document(key("c", "3")));
}

TEST_F(CacheMergeTest, ASetAfterOurLastKeyKeepsTheirsToo) {
  ASSERT_EQ(theirs.put("c", "3"), kOk);
  for (const char* name : {"a", "b"}) ASSERT_EQ(ours.remove(name), kOk);
  EXPECT_EQ(ours.put("d", "4"), kOk);
  EXPECT_EQ(stored(), document(key("c", "3") + key("d", "4")));
}

TEST_F(CacheMergeTest, TheFileGoesWhenBothRemovalsTogetherEmptyIt) {
  ASSERT_EQ(theirs.remove("a"), kOk);
  ASSERT_EQ(theirs.commit(), kOk);
  ASSERT_EQ(ours.remove("b"), kOk);
  EXPECT_EQ(ours.commit(), kOk);
  EXPECT_FALSE(exists(primary));
}

TEST_F(CacheMergeTest, RemovingTheHiveTakesTheirKeysAlong) {
  ASSERT_EQ(theirs.put("c", "3"), kOk);
  ASSERT_EQ(ours.removeHive(), kOk);
  EXPECT_EQ(ours.put("d", "4"), kOk);
  EXPECT_EQ(stored(), document(key("d", "4")));

  ASSERT_EQ(ours.removeHive(), kOk);
  ASSERT_EQ(theirs.put("c", "3"), kOk);
  EXPECT_EQ(ours.commit(), kOk);
  EXPECT_FALSE(exists(primary));
}

TEST_F(CacheMergeTest, RemovingTheHiveAfterOurLastKeyTakesTheirKeysAlong) {
  allowMirror();
  ASSERT_EQ(theirs.put("c", "3"), kOk);
  ASSERT_TRUE(exists(mirror));
  for (const char* name : {"a", "b"}) ASSERT_EQ(ours.remove(name), kOk);
  EXPECT_EQ(ours.removeHive(), kOk);
  EXPECT_EQ(ours.get("c"), failure(kNotFound));

  EXPECT_EQ(ours.commit(), kOk);
  EXPECT_FALSE(exists(primary));
  EXPECT_FALSE(exists(mirror));
  EXPECT_EQ(ours.removeHive(), kNoDocument);
}

TEST_F(CacheMergeTest, AHiveThatTheyRemovedDoesNotComeBack) {
  ASSERT_EQ(theirs.removeHive(), kOk);
  ASSERT_EQ(theirs.commit(), kOk);
  EXPECT_EQ(ours.put("c", "3"), kOk);
  EXPECT_EQ(stored(), document(key("c", "3")));
}

// A handle keeps its trees to spare the parser, which must never show.
TEST_F(CacheMergeTest, AfterItsOwnCommitsAHandleSeesWhatANewOneWould) {
  const std::function<void()> steps[] = {
      [&] { EXPECT_EQ(ours.put("a", "7"), kOk); },
      [&] { EXPECT_EQ(theirs.put("a", "8"), kOk); },  // As long, and probably in the same second.
      [&] { EXPECT_EQ(ours.put("b", " "), kOk); },
      [&] { EXPECT_EQ(ours.remove("a"), kOk); },
      [&] { EXPECT_TRUE(ours.set("z", "1") == kOk && ours.set("y", "1") == kOk); },
  };
  for (const auto& step : steps) {
    step();
    ASSERT_EQ(ours.commit(), kOk);
    Cache fresh;
    EXPECT_EQ(ours.keys(), fresh.keys());
    for (const char* name : {"a", "b"}) EXPECT_EQ(ours.get(name), fresh.get(name));
    ASSERT_EQ(ours.commit(), kOk);
  }
  EXPECT_EQ(ours.keys(), (Names{"b", "y", "z"}));
}

TEST_F(CacheMergeTest, NorDoesItMissWhatAParseOrAMergeWouldChange) {
  // A merge keeps the elements inside a key that was set, and nothing else.
  writeFile(primary, document(key("a", "1<inner/>rest")));
  ASSERT_EQ(theirs.put("a", "2"), kOk);
  EXPECT_EQ(stored(), document(key("a", "2<inner />")));

  const char* meta = "__SLCMeta__";
  ASSERT_EQ(theirs.put("k", "v", meta), kOk);
  ASSERT_EQ(theirs.put("VERSION", "1", meta), kOk);
  EXPECT_EQ(theirs.get("VERSION", meta), "2");
}

TEST_F(CacheMergeTest, OurCopyReplacesAFileThatHasBecomeCorrupt) {
  writeFile(primary, "<SLCInfo><node");
  EXPECT_EQ(ours.put("c", "3"), kOk);
  EXPECT_EQ(stored(), document(key("a", "1") + key("b", "2") + key("c", "3")));
}

}  // namespace
}  // namespace talvo::test
