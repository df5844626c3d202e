#include <gmock/gmock.h>

#include <csignal>
#include <functional>
#include <memory>
#include <set>
#include <type_traits>
#include <vector>

#include "talvo/foundation.h"
#include "tests/foundation/nq/describe.h"

namespace talvo::test {
namespace {

using namespace std::string_view_literals;
using testing::ElementsAre;

CMemBlob digits(std::uint32_t step = 0) {
  return {"0123456789", 10, step};
}

// The last user of a storage of ten bytes, of which it sees "678".
CMemBlob lateView() {
  return {digits(), 6, 3};
}

// Clears a blob, and answers by how much it then grows.
std::uint32_t stepOf(CMemBlob& blob) {
  blob.clear();
  blob.resize(1);
  return blob.capacity();
}

TEST(Region, ComparesByLengthAndThenByUnsignedBytes) {
  const CConstMem rising[] = {{},
                              regionOf("\x01"),
                              regionOf("\xFF"),
                              regionOf("\0\0"sv),
                              regionOf("\x01\xFF"),
                              regionOf("\x02\0"sv)};
  for (const CConstMem& left : rising) {
    for (const CConstMem& right : rising) {
      const CMemBlob copy(right);
      EXPECT_EQ(left == copy, &left == &right);
      EXPECT_EQ(left < copy, &left < &right);
      EXPECT_EQ(left <= copy, &left <= &right);
    }
  }
}

TEST(Region, IsCopiedAndJoined) {
  char buffer[] = "....";
  lateView().copyTo(buffer);
  EXPECT_STREQ(buffer, "678.");

  const CMemBlob joined = regionOf("ab") + digits() + CConstMem();
  EXPECT_EQ(textOf(joined), "ab0123456789");
  EXPECT_EQ(joined.capacity(), 12u);
}

TEST(Blob, SharesPartsOfBlobsAndCopiesOtherRegions) {
  const CMemBlob source = digits();
  const IConstMem& disguised = source;
  const CConstMem plain(source.data(), source.length());
  const struct {
    std::uint32_t start, limit;
    std::string expected;
  } cases[] = {{2, 3, "234"}, {8, UINT32_MAX, "89"}, {12, 3, ""}, {10, 1, ""}, {2, 0, ""}};
  for (const auto& [start, limit, expected] : cases) {
    for (const CMemBlob& view :
         {CMemBlob(source, start, limit), CMemBlob(disguised, start, limit)}) {
      EXPECT_EQ(textOf(view), expected);
      EXPECT_EQ(view.data(), expected.empty() ? nullptr : source.data() + start);
    }
    const CMemBlob copy(plain, start, limit);
    EXPECT_EQ(textOf(copy), expected);
    EXPECT_NE(copy.data(), source.data() + std::min(start, 10u));
  }
  EXPECT_EQ(textOf(CMemBlob(CMemBlob(source, 2, 5), 1, 2)), "34");

  CMemBlob assigned;
  EXPECT_EQ((assigned = disguised).data(), source.data());
  EXPECT_NE((assigned = plain).data(), source.data());
  EXPECT_EQ(textOf(assigned), "0123456789");
}

TEST(Blob, LeavesASharedStorageBeforeItIsWritten) {
  const struct {
    std::function<void(CMemBlob&)> write;
    std::string expected;
    std::uint32_t capacity;
  } cases[] = {
      {[](CMemBlob& blob) { blob.writeableData()[0] = 'x'; }, "x34", 3},
      {[](CMemBlob& blob) { blob[1] = 'x'; }, "2x4", 3},
      {[](CMemBlob& blob) { blob[0] = blob[2]; }, "434", 3},
      {[](CMemBlob& blob) { blob.setAllBytesTo('x'); }, "xxx", 3},
      {[](CMemBlob& blob) { blob.resize(5, 'x'); }, "234xx", 5},
      {[](CMemBlob& blob) { blob += 'x'; }, "234x", 4},
      {[](CMemBlob& blob) { blob.copyFrom("x", 1); }, "x", 1},
      {[](CMemBlob& blob) { blob.reserve(4); }, "234", 4},
      {[](CMemBlob& blob) { blob.detach(7); }, "234", 7},
  };
  const CMemBlob source = digits(5);
  for (const auto& [write, expected, capacity] : cases) {
    CMemBlob view(source, 2, 3, 99);
    write(view);
    EXPECT_EQ(textOf(view), expected);
    EXPECT_EQ(view.capacity(), capacity) << expected;
    EXPECT_EQ(stepOf(view), 5u) << expected;
    EXPECT_EQ(textOf(source), "0123456789");
  }
}

TEST(Blob, KeepsSharingWhileItIsReadOrShortened) {
  CMemBlob source = digits();
  source.reserve(100);
  {
    CMemBlob copy = source;
    EXPECT_EQ(copy[3], '3');
    copy.reserve(10);
    copy.resize(4, 'x');
    copy.append(nullptr, 0);
    copy.shrink();
    EXPECT_EQ(copy.data(), source.data());
    EXPECT_EQ(copy.capacity(), 4u);
    EXPECT_EQ(source.capacity(), 10u);
  }
  EXPECT_EQ(source.capacity(), 100u);
}

TEST(Blob, GrowsBySteps) {
  CMemBlob bytewise;
  std::set<std::uint32_t> capacities;
  for (int i = 0; i < 200; ++i) capacities.insert((bytewise += 'x').capacity());
  EXPECT_THAT(capacities, ElementsAre(64, 128, 192, 256));
  EXPECT_EQ(textOf(bytewise), std::string(200, 'x'));

  const struct {
    std::uint32_t capacity, step, length, grown;
  } cases[] = {{0, 0, 63, 64}, {0, 64, 64, 128}, {10, 4, 10, 10}, {10, 4, 11, 14}, {10, 4, 18, 22}};
  for (const auto& [capacity, step, length, grown] : cases) {
    CMemBlob blob(capacity, step);
    blob.resize(length);
    EXPECT_EQ(blob.capacity(), grown);
  }
}

TEST(Blob, ReusesAStorageOfItsOwn) {
  CMemBlob blob = lateView();
  const unsigned char* storage = blob.data() - 6;
  blob.resize(1);
  blob.resize(4);
  EXPECT_EQ(textOf(blob), "6789");
  EXPECT_EQ(blob.data(), storage + 6);

  blob.resize(2);
  blob.resize(10, 'x');
  EXPECT_EQ(textOf(blob), "67xxxxxxxx");
  EXPECT_EQ(blob.data(), storage);

  blob.copyFrom(blob.data() + 1, 3);
  blob = static_cast<const IConstMem&>(blob);
  EXPECT_EQ(textOf(blob), "7xx");
  EXPECT_EQ(blob.data(), storage);
  EXPECT_EQ(blob.capacity(), 10u);

  blob.shrink();
  EXPECT_EQ(textOf(blob), "7xx");
  EXPECT_EQ(blob.capacity(), 3u);
  blob.resize(0);
  EXPECT_EQ(blob.capacity(), 0u);
}

TEST(Blob, AppendsItsOwnStorage) {
  CMemBlob doubled = digits();
  doubled += doubled;
  EXPECT_EQ(textOf(doubled), "01234567890123456789");
  EXPECT_EQ(doubled.capacity(), 74u);
  doubled += CMemBlob(doubled, 1, 2);
  EXPECT_EQ(textOf(doubled), "0123456789012345678912");

  // Making room moves "678" over the very bytes that are appended.
  CMemBlob moved = lateView();
  moved.append(moved.data() - 6, 4);
  EXPECT_EQ(textOf(moved), "6780123");
  EXPECT_EQ(moved.capacity(), 10u);
}

TEST(Blob, RefusesLengthsThatWrapAround) {
  const CConstMem vast("", UINT32_MAX - 5);
  CMemBlob blob = digits();
  EXPECT_EQ(thrownBy([&] { blob += vast; }), "Simple 0x10000002 NQ_MemImpl:97");
  EXPECT_EQ(thrownBy([&] { blob + vast; }), "Simple 0x10000002 NQ_MemImpl:90");
  EXPECT_EQ(thrownBy([&] { vast + blob; }), "Simple 0x10000002 NQ_MemImpl:90");
  EXPECT_EQ(textOf(blob), "0123456789");
}

TEST(BlobDeathTest, GrowthThatWrapsAroundEndsTheProcess) {
  const testing::KilledBySignal aborted(SIGABRT);
  EXPECT_EXIT(digits(UINT32_MAX - 5).resize(11), aborted, "SimpleException");
  EXPECT_EXIT(lateView().resize(UINT32_MAX - 2), aborted, "SimpleException");
  EXPECT_EXIT(CMemBlob(0u, 1).resize(UINT32_MAX), aborted, "SimpleException");
}

static_assert(!std::is_move_constructible_v<CDataSource>);
static_assert(!std::is_move_assignable_v<CDataSource>);

std::vector<std::string> chunksOf(const IDataSource& source) {
  std::vector<std::string> chunks;
  while (source.more()) chunks.push_back(textOf(source.getData(4)));
  return chunks;
}

TEST(DataSource, HandsOutChunksAgainAfterAReset) {
  const CDataSource source(regionOf("0123456789"));
  EXPECT_EQ(source.getData(0).length(), 0u);
  EXPECT_THAT(chunksOf(source), ElementsAre("0123", "4567", "89"));
  EXPECT_EQ(source.getData(4).length(), 0u);
  source.reset();
  EXPECT_THAT(chunksOf(source), ElementsAre("0123", "4567", "89"));
  EXPECT_FALSE(CDataSource().more());
}

TEST(DataSource, OutlivesTheBlobThatItWalks) {
  auto blob = std::make_unique<CMemBlob>(digits());
  const std::unique_ptr<IDataSource> source = std::make_unique<CDataSource>(*blob);
  EXPECT_EQ(source->getData(0).data(), blob->data());
  blob->setAllBytesTo('x');
  blob.reset();
  EXPECT_THAT(chunksOf(*source), ElementsAre("0123", "4567", "89"));
}

}  // namespace
}  // namespace talvo::test
