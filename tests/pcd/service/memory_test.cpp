// The service in a host whose allocations fail.

#include <memory>
#include <new>
#include <utility>

#include "tests/pcd/service/fixture.h"
#include "tests/support/failing_allocations.h"

namespace talvo::test {
namespace {

using PCDMemoryTest = PCDHost;

TEST_F(PCDMemoryTest, NoFailedAllocationCostsAPayloadItsValues) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer has an allocator of its own";
#endif
  const std::string text =
      configuration(kPayload, "", "<Other talvoCode='~o'>" + item("k", "kept") + "</Other>");
  writeFile(payloadFile(kDriver), configuration(kDriver));

  int failing = 0;
  for (bool failed = true; failed;) {
    SCOPED_TRACE(++failing);
    writeFile(payloadFile(kPayload), text);
    restart();
    allocationsToFailure = failing;
    const PCDServiceStatus status = set("new", "k", kPayload, kPCDMasterStore);
    failed = std::exchange(allocationsToFailure, 0) == 0;
    ASSERT_THAT(namesIn(at("/var/lib/Talvo/PCF")), testing::SizeIs(2));
    if (status == 0) {
      ASSERT_EQ(read("k", kPayload, kPCDMasterStore, /*fresh=*/true), "new");
    }

    // This commit writes whatever the session has made of the first file, too.
    ASSERT_EQ(set("v", "k", kDriver, kPCDMasterStore), 0);
    restart(payloadFile(kPayload).c_str());
    ASSERT_EQ(read("LicensingCode", kPayload, kPCDMasterStore), "L");
    ASSERT_EQ(read("k", "~o", kPCDMasterStore), "kept");
  }
  EXPECT_GT(failing, 1) << "the library does not allocate through this program";
}

// More names than one block of the list holds, so appending them allocates.
TEST_F(PCDMemoryTest, AListOfHivesGetsAllOfThemOrNone) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer has an allocator of its own";
#endif
  std::string others;
  for (int i = 0; i < 40; ++i) {
    others += "<Other talvoCode='~" + std::to_string(i) + "'>" + item("k", "v") + "</Other>";
  }
  writeFile(payloadFile(kPayload), configuration(kPayload, "", others));
  restart(payloadFile(kPayload).c_str());
  Names hives;
  ASSERT_EQ(service->AllSubDomains(hives, kPCDMasterStore), 0);
  ASSERT_THAT(hives, testing::SizeIs(41));

  int failing = 0;
  for (bool failed = true; failed;) {
    SCOPED_TRACE(++failing);
    const std::unique_ptr<_KestraStringList, void (*)(void*)> owner(StringListCreate(),
                                                                    ServiceRelease);
    _KestraStringList* const list = owner.get();
    StringListAppend(list, "first");
    StringListAppend(list, "second");
    ASSERT_STREQ(StringListNext(list), "first");

    allocationsToFailure = failing;
    const PCDServiceStatus status = PCDServiceAllSubDomains(service.get(), list, kPCDMasterStore);
    failed = std::exchange(allocationsToFailure, 0) == 0;
    if (status != 0) {
      ASSERT_EQ(status, kPCDUnexpected);
      ASSERT_EQ(StringListCount(list), 2);
      ASSERT_STREQ(StringListNext(list), "second") << "the cursor stays where it was";
    } else {
      ASSERT_EQ(StringListCount(list), 2 + hives.size());
      ASSERT_STREQ(StringListNext(list), "first");
    }
  }
  EXPECT_GT(failing, 1) << "the library does not allocate through this program";
}

// The listing reads every document, and one that it could not read for want of memory is no reason
// to leave its hive out of a list that it then calls whole.
TEST_F(PCDMemoryTest, AListOfCachedHivesIsWholeOrAFailure) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer has an allocator of its own";
#endif
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(
        service->SetValueForKeyInSubDomain("v", "k", "Hive" + std::to_string(i), kPCDCacheStore),
        0);
  }
  int failing = 0;
  for (bool failed = true; failed;) {
    SCOPED_TRACE(++failing);
    const std::unique_ptr<_KestraStringList, void (*)(void*)> list(StringListCreate(),
                                                                   ServiceRelease);
    allocationsToFailure = failing;
    const PCDServiceStatus status =
        PCDServiceAllSubDomains(service.get(), list.get(), kPCDCacheStore);
    failed = std::exchange(allocationsToFailure, 0) == 0;
    if (status == 0) {
      ASSERT_EQ(StringListCount(list.get()), 20);
    }
  }
  EXPECT_GT(failing, 1) << "the library does not allocate through this program";
}

}  // namespace
}  // namespace talvo::test
