#include <thread>

#include "talvo/foundation.h"
#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using FlatServicesTest = Sandbox;

KestraRefObject* asObject(void* handle) {
  return static_cast<KestraRefObject*>(handle);
}

TEST_F(FlatServicesTest, AListHandsItsStringsOutInOrderAndKeepsThemInPlace) {
  _KestraStringList* list = StringListCreate();
  EXPECT_EQ(StringListNext(list), nullptr);
  StringListAppend(list, "a");
  StringListAppend(list, "b");
  const char* first = StringListNext(list);
  EXPECT_STREQ(first, "a");

  StringListAppend(list, nullptr);
  EXPECT_STREQ(StringListNext(list), "b");
  EXPECT_EQ(StringListNext(list), nullptr);
  EXPECT_EQ(StringListNext(list), nullptr);
  StringListRewind(list);
  EXPECT_EQ(StringListNext(list), first);

  for (int i = 0; i < 1000; ++i) StringListAppend(list, "more");
  EXPECT_EQ(StringListCount(list), 1002);
  EXPECT_EQ(StringListNext(list), first);
  ServiceRelease(list);
}

TEST_F(FlatServicesTest, NullObjectsAreIgnored) {
  ServiceRelease(nullptr);
  ErrnoServiceSet(nullptr, 3);
  StringListAppend(nullptr, "a");
  StringListRewind(nullptr);
  EXPECT_EQ(StringListCount(nullptr), 0);
  EXPECT_EQ(StringListNext(nullptr), nullptr);
}

TEST_F(FlatServicesTest, ObjectsAnswerTheirTypeCodes) {
  const KestraRef<KestraRefObject> list(asObject(StringListCreate()));
  const KestraRef<KestraRefObject> errors(asObject(ErrnoServiceGetShared()));
  EXPECT_EQ(list->TypeCode(), 0x246C7374);
  EXPECT_EQ(errors->TypeCode(), 0x45727220);
  EXPECT_EQ(LoggingServiceTypeCode(), 0x4C6F6720);
}

// A host that releases the service once too often frees it; the process then needs a new one, which
// outlives its callers again.
TEST_F(FlatServicesTest, AnErrnoServiceReleasedOnceTooOftenIsMadeAnew) {
  _KestraErrnoService* errors = ErrnoServiceGetShared();
  ServiceRelease(errors);
  ServiceRelease(errors);

  for (int i = 0; i < 2; ++i) {
    errors = ErrnoServiceGetShared();
    ASSERT_NE(errors, nullptr);
    ErrnoServiceSet(errors, 4);
    ServiceRelease(errors);
    EXPECT_EQ(asObject(errors)->TypeCode(), 0x45727220) << "the process keeps its reference";
  }
}

// With no other holder, each message makes and destroys the default service, so gets keep meeting
// last releases. The threads also race for the first service of the process.
TEST_F(FlatServicesTest, ThreadsLogAndShareObjectsFromTheFirstCallOn) {
  const KestraRef<KestraRefObject> list(asObject(StringListCreate()));
  std::vector<_KestraErrnoService*> seen(8);
  {
    std::vector<std::jthread> threads;
    for (_KestraErrnoService*& errors : seen) {
      threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          ServiceLog(nullptr, "Test", kKestraLogError, nullptr, "%d%% of %s", i, "it");
          errors = ErrnoServiceGetShared();
          ErrnoServiceSet(errors, i);
          ServiceRelease(errors);
          list->Retain()->Release();
        }
      });
    }
  }
  EXPECT_THAT(seen, testing::Each(seen.front()));
  EXPECT_THAT(namesIn(root()), testing::IsEmpty()) << "the messages are written nowhere";
}

}  // namespace
}  // namespace talvo::test
