#include <cstring>
#include <filesystem>

#include "tests/pcd/service/fixture.h"

namespace talvo::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr PCDStoreKind kMaster = 0;
constexpr PCDStoreKind kCache = 1;

// What both stores do alike. The master store has the hives "h" and "h{|}x" in a payload's file.
class EitherStoreTest : public PCDHost, public testing::WithParamInterface<bool> {
 protected:
  EitherStoreTest() {
    writeFile(payloadFile(kPayload),
              configuration(kPayload, "", "<Other talvoCode='h'/><Other talvoCode='h{|}x'/>"));
    restart(payloadFile(kPayload).c_str());
  }

  Names keysOf(const std::string& hive) {
    Names keys;
    EXPECT_EQ(service->AllKeysInSubDomain(keys, hive, store), 0);
    return keys;
  }

  const PCDStoreKind store = GetParam() ? kCache : kMaster;
};

INSTANTIATE_TEST_SUITE_P(, EitherStoreTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Cache" : "Master"; });

TEST_P(EitherStoreTest, WritesAndRemovalsOutliveTheService) {
  for (const char* key : {"a", "b", "c"}) ASSERT_EQ(set("<100%s & \"more\">", key, "h", store), 0);
  ASSERT_EQ(service->RemoveKeyInSubDomain("b", "h", store), 0);
  restart(payloadFile(kPayload).c_str());

  EXPECT_EQ(read("a", "h", store), "<100%s & \"more\">");
  EXPECT_EQ(read("b", "h", store), "[7]");
  EXPECT_THAT(keysOf("h"), ElementsAre("a", "c"));

  ASSERT_EQ(service->RemoveAllKeysInSubDomain("h", store), 0);
  restart(payloadFile(kPayload).c_str());
  EXPECT_EQ(read("a", "h", store), store == kCache ? "[18]" : "[7]");
}

TEST_P(EitherStoreTest, CompositeFormsComposeTheirNames) {
  ASSERT_EQ(set("plain", "k", "h", store), 0);
  ASSERT_EQ(service->SetValueForCompositeKeyInSubDomain("key", "k", "y", "h", store), 0);
  ASSERT_EQ(service->SetValueForKeyInCompositeSubDomain("hive", "k", "h", "x", store), 0);
  ASSERT_EQ(service->SetValueForCompositeKeyInCompositeSubDomain("both", "", "y", "h", "x", store),
            0);
  ASSERT_EQ(set("stays", "z", "h{|}x", store), 0);
  EXPECT_THAT(keysOf("h"), ElementsAre("k", "k{|}y"));
  Names keys;
  EXPECT_EQ(service->AllKeysInCompositeSubDomain(keys, "h", "x", store), 0);
  EXPECT_THAT(keys, testing::UnorderedElementsAre("k", "{|}y", "z"));

  Names values(4);
  service->ValueForCompositeKeyInSubDomain(values[0], "k", "y", "h", 64, store);
  service->ValueForKeyInCompositeSubDomain(values[1], "k", "h", "x", 64, store);
  service->ValueForCompositeKeyInCompositeSubDomain(values[2], "", "y", "h", "x", 64, store);
  service->ValueForCompositeKeyInCompositeSubDomain(values[3], "k", "", "h", "", 64, store);
  EXPECT_THAT(values, ElementsAre("key", "hive", "both", "plain"));

  EXPECT_EQ(service->RemoveCompositeKeyInSubDomain("k", "y", "h", store), 0);
  EXPECT_EQ(service->RemoveKeyInCompositeSubDomain("k", "h", "x", store), 0);
  EXPECT_EQ(service->RemoveCompositeKeyInCompositeSubDomain("", "y", "h", "x", store), 0);
  EXPECT_THAT(keysOf("h"), ElementsAre("k"));
  EXPECT_THAT(keysOf("h{|}x"), ElementsAre("z"));
}

TEST_P(EitherStoreTest, AValueNeedsRoomForItsTerminator) {
  ASSERT_EQ(set("12345", "k", "h", store), 0);
  EXPECT_EQ(read("k", "h", store, false, 6), "12345");
  EXPECT_EQ(read("k", "h", store, false, 0xFFFFFFFF), "12345");
  EXPECT_EQ(read("k", "h", store, false, 5), store == kCache ? "[8]" : "[-16]");
  EXPECT_EQ(read("k", "h", store, false, 0), store == kCache ? "[8]" : "[6]");
}

TEST_P(EitherStoreTest, OnlyAFreshReadSeesWhatAnotherProcessWrote) {
  ASSERT_EQ(set("old", "k", kPayload, store), 0);
  ASSERT_EQ(read("k", kPayload, store), "old");
  ASSERT_TRUE(ChildProcess([&] { EXPECT_EQ(set("new", "k", kPayload, store), 0); }).succeeded());

  EXPECT_EQ(read("k", kPayload, store, /*fresh=*/true), "new");
  EXPECT_EQ(read("k", kPayload, store), "old");
}

TEST_P(EitherStoreTest, RefusesNullAndEmptyArguments) {
  _KestraPCDService* const it = service.get();
  const std::string withNul("a\0b", 3);
  char buffer[8];
  const PCDServiceStatus statuses[] = {
      PCDServiceValueForKeyInSubDomain(nullptr, buffer, 8, "k", "h", store, false),
      PCDServiceValueForKeyInSubDomain(it, nullptr, 8, "k", "h", store, false),
      PCDServiceValueForKeyInSubDomain(it, buffer, 8, nullptr, "h", store, false),
      PCDServiceValueForKeyInSubDomain(it, buffer, 8, "k", nullptr, store, false),
      PCDServiceValueForKeyInSubDomain(it, buffer, 8, "", "h", store, true),
      PCDServiceSetValueForKeyInSubDomain(nullptr, "v", "k", "h", store),
      PCDServiceSetValueForKeyInSubDomain(it, nullptr, "k", "h", store),
      PCDServiceSetValueForKeyInSubDomain(it, "v", nullptr, "h", store),
      PCDServiceSetValueForKeyInSubDomain(it, "v", "k", nullptr, store),
      PCDServiceSetValueForKeyInSubDomain(it, "", "k", "h", store),
      PCDServiceAllSubDomains(it, nullptr, store),
      it->SetValueForKeyInSubDomain(withNul, "k", "h", store),
      it->RemoveKeyInSubDomain("", "h", store),
      it->RemoveKeyInSubDomain(withNul, "h", store),
      it->RemoveKeyInSubDomain("k", withNul, store),
      it->RemoveAllKeysInSubDomain("", store),
      it->RemoveAllKeysInSubDomain(withNul, store),
      it->OpenPCD(2),
  };
  EXPECT_THAT(statuses, testing::Each(6));
}

TEST_P(EitherStoreTest, AFailedCommitIsTheAnswer) {
  for (const char* key : {"a", "b"}) ASSERT_EQ(set("v", key, "h", store), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(inTalvoFolder())) {
    permissions(entry, std::filesystem::perms(entry.is_directory() ? 0555 : 0444));
  }
  EXPECT_TRUE(asUnprivileged([&] {
    const PCDServiceStatus failure = store == kCache ? 17 : 5;
    EXPECT_EQ(set("new", "a", "h", store), failure);
    EXPECT_EQ(service->RemoveKeyInSubDomain("a", "h", store), failure);
    EXPECT_EQ(service->RemoveAllKeysInSubDomain("h", store), failure);
    EXPECT_EQ(service->IsCacheWritable(), 5);
  }));
  restart(payloadFile(kPayload).c_str());
  EXPECT_EQ(read("a", "h", store), "v");
}

TEST_P(EitherStoreTest, AppendsTheHivesToAStringList) {
  for (const std::string& hive : {kPayload, std::string("h{|}x"), std::string("h")}) {
    ASSERT_EQ(set("v", "k", hive, store), 0);
  }
  _KestraStringList* list = StringListCreate();
  StringListAppend(list, "earlier");
  EXPECT_EQ(PCDServiceAllSubDomains(service.get(), list, store), 0);
  Names names;
  while (const char* name = StringListNext(list)) names.emplace_back(name);
  ServiceRelease(list);
  EXPECT_THAT(names, ElementsAre("earlier", "h", "h{|}x", kPayload));
}

using PCDServiceTest = PCDHost;

TEST_F(PCDServiceTest, EightProcessesLoseNoKeyOfANewCacheHive) {
  constexpr int kKeysEach = 20;
  ASSERT_TRUE(inProcesses(8, [&](int number) {
    for (int i = 0; i < kKeysEach; ++i) {
      EXPECT_EQ(set("v", std::to_string(number * kKeysEach + i), "shared", kCache), 0);
    }
  }));
  Names keys;
  EXPECT_EQ(service->AllKeysInSubDomain(keys, "shared", kCache), 0);
  EXPECT_EQ(keys.size(), 8 * kKeysEach);
}

TEST_F(PCDServiceTest, DamagedFilesGetTheirStatusAndHarmNoOther) {
  writeFile(payloadFile(kPayload), configuration(kPayload));
  ASSERT_EQ(set("v", "k", "sound", kCache), 0);
  std::string deep;
  for (int i = 0; i < 100'000; ++i) deep += "<a>";

  for (const std::string& damaged : {std::string("<SLCInfo><node id"), deep, std::string("text")}) {
    writeFile(payloadFile(kDriver), damaged);
    writeFile(inTalvoFolder("/SLCache/YWJj.slc"), damaged);
    EXPECT_EQ(read("k", kDriver, kMaster), "[19]");
    EXPECT_EQ(set("v", "k", kDriver, kMaster), 3);
    EXPECT_EQ(read("k", "abc", kCache), "[-16]");
    EXPECT_EQ(read("k", "abc", kCache), "[18]") << "the corrupt document is gone";
    EXPECT_EQ(readFile(payloadFile(kDriver)), damaged);
  }
  EXPECT_EQ(read("LicensingCode", kPayload, kMaster), "L");
  EXPECT_EQ(read("k", "sound", kCache), "v");
}

TEST_F(PCDServiceTest, TheCacheStandsInOnlyWhileTheConfigurationFailsToLoad) {
  ASSERT_EQ(set("cached", "k", "h", kCache), 0);
  const std::string missing = at("/missing.xml");
  const auto afterRestart = [&] {
    restart(missing.c_str());
    return service.get();
  };

  EXPECT_EQ(afterRestart()->RemoveKeyInSubDomain("k", "h", kMaster), 6);
  EXPECT_EQ(afterRestart()->RemoveAllKeysInSubDomain("h", kMaster), 6);
  EXPECT_EQ(afterRestart()->OpenMasterPCD(), 15);
  EXPECT_EQ(afterRestart()->OpenPCD(kMaster), 15);
  EXPECT_EQ(afterRestart()->HasHive("h"), 2);
  EXPECT_EQ(afterRestart()->TestWrite(), 0);
  EXPECT_EQ(afterRestart()->SetValueForKeyInSubDomain("fell back", "k2", "h", kMaster), 0);
  EXPECT_EQ(read("k2", "h", kCache), "fell back");

  afterRestart();
  EXPECT_EQ(read("k", "h", kMaster, /*fresh=*/true), "[19]");
  EXPECT_EQ(read("k", "h", kMaster), "cached");
  EXPECT_EQ(read("k", "h", kMaster), "[19]");
  EXPECT_EQ(service->OpenMasterPCD(), 0);
}

TEST_F(PCDServiceTest, LoadsEachPathOnceEvenOneThatIsPartOfAnother) {
  writeFile(at("/payload.xml"), configuration(kPayload));
  writeFile(at("/payload"), configuration(kDriver));
  for (const char* name : {"/payload.xml", "/payload", "/payload.xml"}) {
    const KestraRef<_KestraPCDService> again(PCDServiceGetShared(at(name).c_str()));
    ASSERT_EQ(again, service);
    ASSERT_EQ(service->OpenPCD(kMaster), 0);
  }
  Names hives = {"stale"};
  EXPECT_EQ(service->AllSubDomains(hives, kMaster), 0);
  EXPECT_THAT(hives, ElementsAre(kPayload, kDriver));
}

TEST_F(PCDServiceTest, FollowsThePayloadToItsDriver) {
  writeFile(at("/payload.xml"),
            configuration(kPayload, item("DefaultDriverPayload", kDriver) +
                                        item("driverLEID", "L") + item("blank", "")));
  writeFile(payloadFile(kDriver),
            configuration(kDriver, "", "<Other talvoCode='o'>" + item("k", "driven") + "</Other>"));
  restart(at("/payload.xml").c_str());

  std::string driver;
  EXPECT_EQ(service->GetDefaultDriverPayload(driver, kPayload), 0);
  EXPECT_EQ(driver, kDriver);
  EXPECT_EQ(service->GetDefaultDriverPayload(driver, "unknown"), 7);
  EXPECT_EQ(read("k", "o", kMaster), "driven");
  EXPECT_EQ(read("blank", kPayload, kMaster), "[7]");
}

TEST_F(PCDServiceTest, ChecksOfTheStores) {
  EXPECT_EQ(service->OpenPCD(kCache), 0);
  EXPECT_EQ(service->IsCacheWritable(), 5);
  ASSERT_EQ(set("v", "k", "h", /*any kind but 0*/ 7), 0);
  EXPECT_EQ(service->IsCacheWritable(), 0);

  EXPECT_EQ(service->TestWrite(), 19) << "no file has the test hive";
  EXPECT_EQ(service->HasHive("absent"), 0);
  EXPECT_EQ(service->HasHive(""), 6);

  writeFile(at("/default.xml"), "<Configuration><Payload>" + item("defaultTalvoCode", kPayload) +
                                    item("LicensingCode", "L") +
                                    "</Payload><Other talvoCode='__PCD_SD'/></Configuration>");
  restart(at("/default.xml").c_str());
  EXPECT_EQ(service->HasHive(kPayload), 7);
  EXPECT_EQ(service->TestWrite(), 0);
  EXPECT_THAT(readFile(payloadFile(kPayload)),
              testing::HasSubstr("\t<Other talvoCode=\"__PCD_SD\">\n\t</Other>\n"));
}

TEST_F(PCDServiceTest, GettingAndReleasingTouchesNoFile) {
  EXPECT_EQ(service->TypeCode(), 0);
  service.reset();
  EXPECT_THAT(namesIn(root()), IsEmpty());
}

// A pointer to a virtual function holds its offset in the table, plus one on some processors.
template <typename Operation>
std::size_t slotOf(Operation operation) {
  std::size_t offset = 0;
  std::memcpy(&offset, &operation, sizeof offset);
  return offset / sizeof(void*);
}

TEST(PCDServiceInterface, KeepsTheOrderOfItsOperations) {
  using S = _KestraPCDService;
  const std::size_t slots[] = {
      slotOf(&S::Retain),
      slotOf(&S::Release),
      slotOf(&S::TypeCode),
      3,  // The two destructors.
      4,
      slotOf(&S::OpenMasterPCD),
      slotOf(&S::TestWrite),
      slotOf(&S::IsCacheWritable),
      slotOf(&S::OpenPCD),
      slotOf(&S::ValueForKeyInSubDomain),
      slotOf(&S::ValueForCompositeKeyInSubDomain),
      slotOf(&S::ValueForKeyInCompositeSubDomain),
      slotOf(&S::ValueForCompositeKeyInCompositeSubDomain),
      slotOf(&S::SetValueForKeyInSubDomain),
      slotOf(&S::SetValueForKeyInCompositeSubDomain),
      slotOf(&S::SetValueForCompositeKeyInSubDomain),
      slotOf(&S::SetValueForCompositeKeyInCompositeSubDomain),
      slotOf(&S::RemoveKeyInSubDomain),
      slotOf(&S::RemoveCompositeKeyInSubDomain),
      slotOf(&S::RemoveKeyInCompositeSubDomain),
      slotOf(&S::RemoveCompositeKeyInCompositeSubDomain),
      slotOf(&S::RemoveAllKeysInSubDomain),
      slotOf(&S::AllKeysInSubDomain),
      slotOf(&S::AllKeysInCompositeSubDomain),
      slotOf(&S::AllSubDomains),
      slotOf(&S::HasHive),
      slotOf(&S::GetDefaultDriverPayload),
  };
  for (std::size_t slot = 0; slot < std::size(slots); ++slot) EXPECT_EQ(slots[slot], slot);
}

}  // namespace
}  // namespace talvo::test
