#include <sys/stat.h>

#include <filesystem>

#include "tests/pcd/slcache/fixture.h"

namespace talvo::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using SLCacheTest = CacheFixture;

TEST_F(SLCacheTest, ACommitWritesOneLineIntoBothFoldersForAllUsers) {
  allowMirror();
  Cache cache;
  ASSERT_EQ(cache.set("k", "v"), kOk);
  EXPECT_EQ(cache.get("k"), "v");
  EXPECT_FALSE(exists(folder));

  const mode_t mask = ::umask(077);
  EXPECT_EQ(cache.commit(), kOk);
  ::umask(mask);

  EXPECT_EQ(stored(), R"(<SLCInfo><node id="__SLCMeta__"><key id="VERSION">2</key>)"
                      R"(<key id="IsValid">1</key><key id="TimeStamp">1</key></node>)"
                      R"(<node id="abc"><key id="k">v</key></node></SLCInfo>)");
  EXPECT_NE(readFile(primary), stored()) << "the time stamp was not set";
  EXPECT_EQ(readFile(mirror), readFile(primary));
  for (const std::filesystem::path file : {primary, mirror}) {
    EXPECT_EQ(modeOf(file), 0666);
    EXPECT_EQ(modeOf(file.parent_path()), 0777);
  }
}

TEST_F(SLCacheTest, NamesFilesInBase64AndSkipsAMirrorWithoutItsParent) {
  for (const char* hive : {"a", "???", "../x"}) EXPECT_EQ(Cache().put("k", "v", hive), kOk);
  EXPECT_THAT(namesIn(folder), ElementsAre("Li4veA==.slc", "Pz8-.slc", "YQ==.slc"));
  EXPECT_THAT(namesIn(inTalvoFolder()), ElementsAre("SLCache"));
}

TEST_F(SLCacheTest, RefusesBadArguments) {
  Cache cache;
  SLCache* const handle = cache.handle();
  const char* value = nullptr;
  char** list = nullptr;
  bool accessible = false;

  EXPECT_THAT(
      (std::vector{
          SLCacheClose(nullptr, true), SLCacheCommit(nullptr),
          SLCacheIsStoreAccessible(nullptr, &accessible), SLCacheSetValue(nullptr, "h", "k", "v"),
          SLCacheSetValue(handle, "", "k", "v"), SLCacheSetValue(handle, "h", "", "v"),
          SLCacheSetValue(handle, "h", "k", ""), SLCacheGetValue(nullptr, "h", "k", &value),
          SLCacheGetValue(handle, "", "k", &value), SLCacheGetValue(handle, "h", "", &value),
          SLCacheGetAllKeysFromSubDomain(nullptr, "h", &list),
          SLCacheGetAllKeysFromSubDomain(handle, "", &list),
          SLCacheGetAllSubDomains(nullptr, &list), SLCacheDeleteSubDomain(nullptr, "h"),
          SLCacheDeleteSubDomain(handle, ""), SLCacheDeleteKeyInSubDomain(nullptr, "h", "k"),
          SLCacheDeleteKeyInSubDomain(handle, "h", ""), SLCacheFreeStringList(nullptr, nullptr),
          SLCacheFreeStringList(handle, &list)}),
      testing::Each(4));
  EXPECT_THAT(
      (std::vector{
          SLCacheOpen(0, nullptr), SLCacheIsStoreAccessible(handle, nullptr),
          SLCacheSetValue(handle, nullptr, "k", "v"), SLCacheSetValue(handle, "h", nullptr, "v"),
          SLCacheSetValue(handle, "h", "k", nullptr), SLCacheGetValue(handle, nullptr, "k", &value),
          SLCacheGetValue(handle, "h", nullptr, &value), SLCacheGetValue(handle, "h", "k", nullptr),
          SLCacheGetAllKeysFromSubDomain(handle, nullptr, &list),
          SLCacheGetAllKeysFromSubDomain(handle, "h", nullptr),
          SLCacheGetAllSubDomains(handle, nullptr), SLCacheDeleteSubDomain(handle, nullptr),
          SLCacheDeleteKeyInSubDomain(handle, nullptr, "k"),
          SLCacheDeleteKeyInSubDomain(handle, "h", nullptr)}),
      testing::Each(5));
  EXPECT_EQ(SLCacheFreeStringList(handle, nullptr), 8);

  EXPECT_EQ(cache.commit(), kOk);
  EXPECT_FALSE(exists(folder)) << "the empty value left a document behind";
}

TEST_F(SLCacheTest, TellsAMissingHiveFromAMissingKey) {
  Cache cache;
  EXPECT_EQ(cache.get("k"), "status 769");
  EXPECT_THAT(cache.keys(), ElementsAre("status 769"));
  EXPECT_EQ(cache.remove("k"), kNoDocument);
  EXPECT_EQ(cache.removeHive(), kNoDocument);

  writeFile(primary, document(""));
  EXPECT_EQ(cache.get("k"), "status 519");
  EXPECT_THAT(cache.keys(), IsEmpty());
  EXPECT_EQ(cache.remove("k"), kNotFound);
  EXPECT_EQ(cache.commit(), kOk);
  EXPECT_EQ(readFile(primary), document(""));
}

TEST_F(SLCacheTest, ClosingWritesOnlyWhenAskedTo) {
  for (const bool synchronise : {false, true}) {
    SLCache* handle = nullptr;
    ASSERT_EQ(SLCacheOpen(0, &handle), kOk);
    EXPECT_EQ(SLCacheSetValue(handle, "abc", "k", "v"), kOk);
    EXPECT_EQ(SLCacheClose(handle, synchronise), kOk);
    EXPECT_EQ(exists(primary), synchronise);
  }
}

TEST_F(SLCacheTest, AHiveEndsWithItsLastKeyOrOnRequest) {
  allowMirror();
  for (const bool whole : {false, true}) {
    Cache cache;
    const auto remove = [&] { return whole ? cache.removeHive() : cache.remove("k"); };
    ASSERT_EQ(cache.put("k", "v"), kOk);
    EXPECT_EQ(remove(), kOk);
    EXPECT_EQ(remove(), kNotFound);
    EXPECT_EQ(cache.get("k"), failure(kNotFound));
    EXPECT_THAT(cache.keys(), ElementsAre(failure(kNotFound)));
    EXPECT_THAT(cache.hives(), IsEmpty());
    EXPECT_EQ(cache.commit(), kOk);
    EXPECT_FALSE(exists(primary) || exists(mirror));

    ASSERT_EQ(cache.set("k", "never written"), kOk);
    EXPECT_EQ(remove(), kOk);
    EXPECT_EQ(cache.commit(), kSyncFailed);
    EXPECT_THAT(namesIn(folder), IsEmpty());
  }
}

TEST_F(SLCacheTest, ListsTheNodesOfTheDocumentsInByteOrder) {
  Cache cache;
  for (const char* hive : {"b", "Z", "__slc_features__"}) ASSERT_EQ(cache.put("k", "v", hive), kOk);
  ASSERT_EQ(cache.set("k", "v", "uncommitted"), kOk);
  writeFile(folder + "/eA==.slc", R"(<any><thing id="inside"/><nameless/></any>)");
  for (const char* name : {"x.slc", ".slc", "YWJj.slc.bak", "YWJjZ.slc", "====.slc"}) {
    writeFile(folder + '/' + name, document(""));
  }
  writeFile(folder + "/eQ==.slc", "<corrupt");
  writeFile(folder + "/eg==.slc", "<!-- no root -->");

  EXPECT_THAT(cache.hives(), ElementsAre("Z", "__slc_features__", "b", "inside", "uncommitted"));
  EXPECT_TRUE(exists(folder + "/eQ==.slc"));
}

TEST_F(SLCacheTest, NeedsAWritableFolderToListAndToCommit) {
  const auto expectStore = [](SLCacheStatus expected) {
    Cache cache;
    bool accessible = expected != kOk;
    EXPECT_EQ(SLCacheIsStoreAccessible(cache.handle(), &accessible), expected);
    EXPECT_EQ(accessible, expected == kOk);
    EXPECT_THAT(cache.hives(), ElementsAre(expected == kOk ? "abc" : failure(expected)));
  };
  expectStore(kNoStoreFolder);
  ASSERT_EQ(Cache().put("k", "v"), kOk);
  expectStore(kOk);

  makeFolders(folder, 0555);
  EXPECT_TRUE(asUnprivileged([&] {
    expectStore(kWriteFailed);
    Cache cache;
    EXPECT_EQ(cache.put("k", "other"), kSyncFailed);
    EXPECT_EQ(cache.removeHive(), kOk);
    EXPECT_EQ(cache.commit(), kSyncFailed);
    EXPECT_EQ(cache.get("k"), "v");
  }));
}

TEST_F(SLCacheTest, LogsOnlyOnceACallbackCameWhileTheMarkerExisted) {
  TALVO_SKIP_UNLESS_ISOLATED();
  static Names lines;
  const SLCacheLogCallback record = [](std::int32_t level, const char* text) {
    lines.push_back(std::to_string(level) + ' ' + text);
  };
  allowMirror();
  EXPECT_TRUE(inProcesses(1, [&](int) {
    EXPECT_EQ(SLCacheSetLoggingMethod(record), kOk);
    EXPECT_EQ(Cache().put("k", "v"), kOk);
    EXPECT_THAT(lines, IsEmpty());

    writeFile("/tmp/slcache.debug", "");
    EXPECT_EQ(SLCacheSetLoggingMethod(record), kOk);
    std::filesystem::remove("/tmp/slcache.debug");
    EXPECT_EQ(SLCacheSetLoggingMethod(nullptr), kOk);

    EXPECT_EQ(Cache().put("k", "%s%n"), kOk);
    EXPECT_THAT(lines, Contains("5 setValue-[abc]-[k]-[%s%n]."));
    EXPECT_EQ(Cache().set("k", std::string(5000, 'v')), kOk);
    EXPECT_THAT(lines, Contains(SizeIs(2 + 1023)));
    std::filesystem::remove(primary);
    makeFolders(primary);
    EXPECT_EQ(Cache().set("k", "v"), kOpenFailed);
    EXPECT_THAT(lines, Contains("2 ERROR:Couldn't open cache doc reference:" + primary +
                                ". errno:21-Is a directory."));
  }));
}

}  // namespace
}  // namespace talvo::test
