#include <filesystem>

#include "tests/pcd/pcf/master_store.h"

namespace talvo::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class PcfSessionTest : public MasterStore {
 protected:
  static std::string driver(const std::string& code, const std::string& leid) {
    return item("DefaultDriverPayload", code) + item("driverLEID", leid);
  }
};

TEST_F(PcfSessionTest, AValueMustBeShorterThanTheSize) {
  install(kAlpha, item("four", "1234"));
  Session session;
  EXPECT_EQ(session.get(kAlpha, "four", 5), "1234");
  EXPECT_EQ(session.get(kAlpha, "four", 0), "error 4");
  EXPECT_EQ(session.get(kAlpha, "missing"), "error 10");

  std::string value = "stale";
  EXPECT_EQ(
      pcf::PCFClientGetValueForKeyInSubDomain(session.handle(), &value, 4, "four", kAlpha.c_str()),
      13);
  EXPECT_EQ(value, "");
}

TEST_F(PcfSessionTest, EachOperationHasItsAnswerForAHiveThatCannotBeLoaded) {
  const auto expectAnswers = [](const std::string& hive, int ofSetting) {
    SCOPED_TRACE(hive);
    Session session;
    EXPECT_EQ(session.get(hive, "k"), "error 5");
    EXPECT_EQ(session.set(hive, "k", "v"), ofSetting);
    EXPECT_EQ(session.remove(hive, "k"), 10);
    EXPECT_EQ(session.removeAll(hive), 10);
    EXPECT_THAT(session.keys(hive), IsEmpty());
    EXPECT_THAT(session.hives(), IsEmpty());
  };
  expectAnswers("no folder", 5);

  writeFile(folder() + "/broken.xml", "<Configuration>");
  writeFile(folder() + "/.~12345", document("12345", item("k", "v")));
  makeFifo(folder() + "/fifo.xml");
  makeFolders(folder() + "/folder.xml");
  writeFile(at("/private.xml"), document("link", item("k", "v")));
  std::filesystem::create_symlink(at("/private.xml"), folder() + "/link.xml");

  expectAnswers("no file", 5);
  expectAnswers("12345", 5);
  expectAnswers("broken", 7);
  for (const char* hive : {"fifo", "folder", "link"}) expectAnswers(hive, 6);
}

TEST_F(PcfSessionTest, LoadsWhatTheHostNames) {
  std::filesystem::create_symlink(install(kAlpha), at("/link"));
  makeFifo(at("/fifo"));
  writeFile(at("/closed"), document("p", ""), 0);

  EXPECT_EQ(Session().load(at("/link")), 0);
  EXPECT_EQ(Session().load(at("/missing")), 5);
  EXPECT_EQ(Session().load(at("/fifo")), 6);
  EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(Session().load(at("/closed")), 6); }));
}

TEST_F(PcfSessionTest, APartOfAFileNameLoadsTheFileButIsAHiveOfItsOwn) {
  install(kAlpha, item("k", "v"));
  Session session;
  // The first is a part of the payload's code, the second only of its file's name.
  for (const char* hive : {"AAAAAAAA", "LE"}) {
    EXPECT_EQ(session.get(hive, "k"), "error 10");
    EXPECT_EQ(session.store(hive, "k", "in memory"), 0);
    EXPECT_EQ(session.get(hive, "k"), "in memory");
    EXPECT_EQ(Session().get(hive, "k"), "error 10");
  }
  EXPECT_THAT(session.hives(), ElementsAre(kAlpha, "AAAAAAAA", "LE"));
}

TEST_F(PcfSessionTest, AHiveInMemoryIsWrittenOnceALoadedFileHasIt) {
  install(kAlpha);
  const std::string beta = install(kBeta, "", other("AAAAAAAA", item("old", "1")));
  Session session;
  ASSERT_EQ(session.set("AAAAAAAA", "early", "2"), 0);
  ASSERT_EQ(session.load(beta), 0);
  ASSERT_EQ(session.store("AAAAAAAA", "late", "3"), 0);

  Session reader;
  ASSERT_EQ(reader.load(beta), 0);
  EXPECT_THAT(reader.keys("AAAAAAAA"), ElementsAre("early", "late", "old"));
}

TEST_F(PcfSessionTest, TheFirstLayerThatHasItCounts) {
  Session session;
  ASSERT_EQ(session.load(install(kBeta, "", other("s", item("both", "1")))), 0);
  ASSERT_EQ(session.load(install(kAlpha, "", other("s", item("both", "2") + item("k", "2")))), 0);

  EXPECT_THAT(session.hives(), ElementsAre("s", kBeta, "s", kAlpha));
  EXPECT_THAT(session.keys("s"), ElementsAre("both"));
  EXPECT_EQ(session.get("s", "both"), "1");
  EXPECT_EQ(session.get("s", "k"), "2");

  EXPECT_EQ(session.set("s", "k", "set"), 0);
  EXPECT_EQ(session.get("s", "k"), "set");
  EXPECT_EQ(session.remove("s", "k"), 0);
  EXPECT_EQ(session.get("s", "k"), "2");
  EXPECT_EQ(session.remove("s", "k"), 0);
  EXPECT_EQ(session.get("s", "k"), "error 10");
  EXPECT_EQ(session.remove("s", "k"), 0);

  EXPECT_EQ(session.removeAll("s"), 0);
  EXPECT_THAT(session.keys("s"), IsEmpty());
  EXPECT_EQ(session.get("s", "both"), "2");
}

TEST_F(PcfSessionTest, FollowsTheDriverOneStepAndOnlyWhenAsked) {
  const std::string third = "{CCCCCCCC-0000-0000-0000-000000000003}";
  install(kBeta, driver(third, "LE"));
  install(third);

  const std::tuple<std::string, bool, std::vector<std::string>> cases[] = {
      {driver(kBeta, "LE"), true, {kAlpha, kBeta}}, {driver(kBeta, "LE"), false, {kAlpha}},
      {driver(kBeta, "missing"), true, {kAlpha}},   {driver(kBeta, ""), true, {kAlpha}},
      {driver(kAlpha, "LE"), true, {kAlpha}},
  };
  for (const auto& [items, follow, hives] : cases) {
    Session session;
    EXPECT_EQ(session.load(install(kAlpha, items), false, follow), 0);
    EXPECT_EQ(session.hives(), hives) << items;
  }
}

TEST_F(PcfSessionTest, AFileLoadedTwiceKeepsItsWritesAndRemovals) {
  const std::string path = install(kAlpha, item("k", "old") + item("gone", "1"));
  Session session;
  ASSERT_EQ(session.load(path), 0);
  install(kAlpha, item("k", "old") + item("gone", "1"), other("added", ""));
  ASSERT_EQ(session.load(folder() + "/./" + kAlpha + ".LE.xml"), 0);
  EXPECT_THAT(session.hives(), ElementsAre(kAlpha, "added", kAlpha));

  ASSERT_EQ(session.remove(kAlpha, "gone"), 0);
  ASSERT_EQ(session.set("added", "k", "too"), 0);
  ASSERT_EQ(session.store(kAlpha, "k", "new"), 0);
  Session reader;
  for (Session* each : {&session, &reader}) {
    EXPECT_EQ(each->get(kAlpha, "k"), "new");
    EXPECT_EQ(each->get(kAlpha, "gone"), "error 10");
    EXPECT_EQ(each->get("added", "k"), "too");
  }

  ASSERT_EQ(session.removeAll(kAlpha), 0);
  EXPECT_EQ(session.get(kAlpha, "k"), "error 10");
  EXPECT_EQ(session.commit(), 0);
  EXPECT_FALSE(exists(path));
}

TEST_F(PcfSessionTest, ALayerThatNamesAnotherPayloadStaysWithItsOwnFile) {
  Session session;
  ASSERT_EQ(session.load(install(kAlpha, item("k", "alpha"))), 0);
  ASSERT_EQ(session.load(install(kBeta, "", other(kAlpha, item("k", "beta's idea")))), 0);
  ASSERT_EQ(session.store(kBeta, "k", "beta"), 0);

  EXPECT_EQ(Session().get(kAlpha, "k"), "alpha");
  EXPECT_EQ(Session().get(kBeta, "k"), "beta");
}

TEST_F(PcfSessionTest, AMergedFileKeepsAllItsHives) {
  Session session;
  ASSERT_EQ(session.load(install(kAlpha, "", other("shared", item("a", "1") + item("k", "1")))), 0);
  const std::string others = other("shared", item("k", "2")) +
                             other("own", item("k", "3") + "<Data key='p' protected='0'>4</Data>");
  ASSERT_EQ(session.load(install(kBeta, "", others), true), 0);
  EXPECT_THAT(session.hives(), ElementsAre("shared", kAlpha, "own", kBeta));
  EXPECT_EQ(session.get("shared", "a"), "1");
  EXPECT_EQ(session.get("shared", "k"), "2");
  ASSERT_EQ(session.store("own", "new", "5"), 0);

  Session reader;
  ASSERT_EQ(reader.load(fileOf(kBeta)), 0);
  EXPECT_THAT(reader.hives(), ElementsAre("own", "shared", kBeta));
  EXPECT_THAT(reader.keys("own"), ElementsAre("k", "new"));
  EXPECT_EQ(reader.get("shared", "k"), "2");
  EXPECT_THAT(readFile(fileOf(kBeta)), testing::HasSubstr("protected=\"0\">4<"));
}

TEST_F(PcfSessionTest, TheLastCommitOfAFileWins) {
  install(kAlpha, item("k", "old"));
  Session early;
  ASSERT_EQ(early.get(kAlpha, "k"), "old");
  ASSERT_EQ(Session().store(kAlpha, "k", "new"), 0);

  EXPECT_EQ(early.get(kAlpha, "k"), "old");
  EXPECT_EQ(early.commit(), 0);
  EXPECT_EQ(Session().get(kAlpha, "k"), "old");
}

}  // namespace
}  // namespace talvo::test
