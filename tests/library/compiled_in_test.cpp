// What hosts compile into themselves from the headers, which the check of the library's exports
// cannot see: the numbers of constants that no named type carries, and what a default-constructed
// store holds. A change to any of them needs a new soname.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "talvo/analytics.h"
#include "talvo/foundation.h"
#include "talvo/pcd.h"
#include "talvo/productdb.h"

static_assert(tarnOK == 0 && tarnFailed == 1 && tarnNoMemory == 3 && tarnIOError == 4 &&
              tarnInconsistent == 5 && tarnConstraint == 6 && tarnNotFound == 8 &&
              tarnBadArgument == 10 && tarnPermission == 11 && tarnDatabaseError == 12 &&
              tarnNewerSchema == 13 && tarnBusy == 14);
static_assert(tarniCopyDone == 0 && tarniCopyFailed == 1 && tarniCopyCancelled == 2);
static_assert(kPCDMasterStore == 0 && kPCDCacheStore == 1);
static_assert(kPCDSuccess == 0 && kPCDNoMasterStore == 2 && kPCDBadConfiguration == 3 &&
              kPCDNotWritable == 5 && kPCDBadArgument == 6 && kPCDNoSuchValue == 7 &&
              kPCDBufferTooSmall == 8 && kPCDReserved == 9 && kPCDInternalError == 14 &&
              kPCDUnavailable == 15 && kPCDSyncFailed == 17 && kPCDCacheFileError == 18 &&
              kPCDMasterNotFound == 19 && kPCDUnexpected == -16);
static_assert(talvo::qrm::analytics::kIngestClientType == 0);
static_assert(TALVO_ANALYTICS_UNTHROTTLED_KEY == 0xFFFFFFF0u);
static_assert(kNqAllocationFailed == 0x10000002 && kNqEncodingFailed == 0x1000000e &&
              kNqDecodingFailed == 0x1000000f);

namespace talvo::test {
namespace {

// The default constructor is inline: what it writes into a host's memory, around whatever that
// memory held, is a closed store to every version of the library.
TEST(CompiledInTest, ADefaultStoreInAHostsMemoryIsClosed) {
  for (const unsigned char pattern : {0x00, 0xA5, 0xFF}) {
    alignas(TarniDataStore) unsigned char memory[sizeof(TarniDataStore)];
    std::memset(memory, pattern, sizeof memory);
    auto* store = new (memory) TarniDataStore;
    EXPECT_EQ(store->status, tarnFailed);
    EXPECT_EQ(store->db, nullptr);
    EXPECT_FALSE(store->suppressImplicitBegin);
    EXPECT_EQ(store->queryNR("DELETE FROM t"), tarnFailed);
    EXPECT_EQ(store->commit(), tarnOK);
    EXPECT_EQ(store->dbClose(), tarnOK);
    store->~TarniDataStore();
  }
}

}  // namespace
}  // namespace talvo::test
