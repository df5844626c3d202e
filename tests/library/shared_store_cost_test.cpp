// What a product database that another user may write can cost root's hosts, with the library's
// own schema left as it is: in what a call hands out, what a store keeps, and what SQLite takes.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "productdb/store/budgets.h"
#include "talvo/productdb.h"
#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

constexpr std::int64_t kMiB = 1 << 20;

// The most that a peak of memory may grow to, where the peak tells what is kept.
constexpr std::int64_t peakBound([[maybe_unused]] std::int64_t bytes) {
#ifdef __SANITIZE_ADDRESS__
  // Which keeps freed blocks aside for a while.
  return INT64_MAX;
#else
  return bytes;
#endif
}

// How long a host may take before the test takes it to hang.
constexpr unsigned kPatienceSeconds = 20;

// A value of kilobytes in the status of this process.
std::int64_t statusBytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field) && line[field.size()] == ':') {
      return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
  }
  ADD_FAILURE() << "no " << field;
  return 0;
}

// How far the resident size of this process rose above what it was while `work` ran.
template <typename Work>
std::int64_t peakGrowthOf(Work work) {
  const std::int64_t before = statusBytes("VmRSS");
  // Sets the peak back to the size of the moment.
  std::ofstream("/proc/self/clear_refs") << "5";
  work();
  return statusBytes("VmHWM") - before;
}

int lengthOf(const char* const* list) {
  int length = 0;
  while (list[length] != nullptr) ++length;
  return length;
}

std::uint32_t bigEndian(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int byte = 0; byte < size; ++byte) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + byte]);
  }
  return value;
}

void putBigEndian(std::string& bytes, std::size_t at, int size, std::uint64_t value) {
  for (int byte = size - 1; byte >= 0; --byte, value >>= 8) {
    bytes[at + byte] = static_cast<char>(value & 0xff);
  }
}

// SQLite's variable-length integer of at most eight bytes, each of seven bits.
std::string varint(std::uint64_t value) {
  std::string bytes(1, static_cast<char>(value & 0x7f));
  for (value >>= 7; value != 0; value >>= 7) {
    bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7f)));
  }
  return bytes;
}

// SQLite's variable-length integer at `at`, and how many bytes it takes.
std::pair<std::uint64_t, std::size_t> readVarint(const std::string& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t used = 1; used <= 9; ++used) {
    const auto byte = static_cast<unsigned char>(bytes[at + used - 1]);
    if (used == 9) return {value << 8 | byte, used};
    value = value << 7 | (byte & 0x7f);
    if ((byte & 0x80) == 0) return {value, used};
  }
  return {value, 9};
}

// One page of a database file, copied out and written back.
struct Page {
  std::size_t start;   // In the file.
  std::size_t header;  // Of the b-tree page, in the file.

  Page(std::uint32_t number, std::size_t pageSize)
      : start((number - 1) * pageSize), header(start + (number == 1 ? 100 : 0)) {}

  std::size_t cell(const std::string& file, unsigned index, std::size_t headerSize) const {
    return start + bigEndian(file, header + headerSize + 2 * index, 2);
  }
};

class SharedStoreCostTest : public Sandbox {
 protected:
  // Root's listing of the subdomain's keys in cache.db, in a child: a refusal, and nothing handed
  // out, long before what the tree would repeat has cost gigabytes or the statement's bound.
  static testing::AssertionResult listingStopsEarly(const char* subdomain) {
    ChildProcess host([&] {
      ::alarm(kPatienceSeconds);
      TarnSession* session = nullptr;
      ASSERT_EQ(pcdOpenCacheSession(&session, true), tarnOK);
      const char* const* keys = nullptr;
      const std::int64_t growth = peakGrowthOf([&] {
        EXPECT_EQ(pcdGetDomainDataKeys(session, 1, subdomain, &keys), tarnDatabaseError);
      });
      EXPECT_EQ(keys[0], nullptr);
      EXPECT_LT(growth, peakBound(40 * kMiB));
      EXPECT_EQ(pcdCloseSession(session), tarnOK);
    });
    return host.succeeded() ? testing::AssertionSuccess()
                            : testing::AssertionFailure() << "the host failed";
  }

  SharedStoreCostTest() { makeFolders(at("/var/lib")); }

  // Root makes cache.db, which every user may write, with a key of its own.
  static void makeCache() {
    TarnSession* session = nullptr;
    ASSERT_EQ(pcdOpenCacheSession(&session, false), tarnOK);
    ASSERT_EQ(pcdSetDomainData(session, 1, "Root", "Mine", "mine"), tarnOK);
    ASSERT_EQ(pcdCloseSession(session), tarnOK);
  }

  // And nobody fills it.
  void plantInCache(const std::string& statements) {
    makeCache();
    EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(sqliteShell(cache_, statements), ""); }));
  }

  std::uint32_t indexRoot() const {
    return static_cast<std::uint32_t>(std::stoul(sqliteShell(
        cache_,
        "SELECT rootpage FROM sqlite_schema WHERE name = 'sqlite_autoindex_domain_data_1'")));
  }

  std::size_t pageSize() const { return std::stoul(sqliteShell(cache_, "PRAGMA page_size")); }

  const std::string cache_ = inTalvoFolder("/Talvo PCD/cache/cache.db");
};

// Rows of `count` keys of `length` bytes each in a subdomain.
std::string rows(std::string_view subdomain, int count, int length) {
  return "WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(count) + ") INSERT INTO domain_data SELECT 1, '" + std::string(subdomain) +
         "', printf('%0" + std::to_string(length) + "d', i), 'v' FROM n;";
}

TEST_F(SharedStoreCostTest, WhatOneCallGathersIsBoundedAndAHealthyListingStaysWhole) {
  TALVO_SKIP_UNLESS_ROOT();
  // Six keys of 4,000,000 bytes: each is within what a value may be, all are more than a call
  // may hand out, and the file, which holds each twice, within what it may be.
  plantInCache(
      rows("big", 6, 4000000) + rows("many", 20000, 40) +
      "INSERT INTO domain_data VALUES (1, 'many', 'value', printf('%.*c', 3900000, 'v'));");

  // In a folder of nobody's, the same file is as open to them as the shared one.
  const std::string theirs = at("/theirs");
  makeFolders(theirs);
  std::filesystem::copy_file(cache_, theirs + "/pcd.db");
  giveToUnprivileged(theirs);

  ChildProcess host([&] {
    ::alarm(kPatienceSeconds);
    TarnSession* session = nullptr;
    ASSERT_EQ(pcdOpenCacheSession(&session, true), tarnOK);
    const char* const* keys = nullptr;
    const std::int64_t growth = peakGrowthOf(
        [&] { EXPECT_EQ(pcdGetDomainDataKeys(session, 1, "big", &keys), tarnDatabaseError); });
    // Nothing of it is handed out, and what was gathered before it stopped is far from all.
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys[0], nullptr);
    EXPECT_LT(growth, peakBound(28 * kMiB));

    EXPECT_EQ(pcdGetDomainDataKeys(session, 1, "many", &keys), tarnOK);
    EXPECT_EQ(lengthOf(keys), 20001);
    const char* value = nullptr;
    EXPECT_EQ(pcdGetDomainData(session, 1, "many", "value", &value), tarnOK);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string_view(value).size(), 3900000u);
    EXPECT_EQ(pcdCloseSession(session), tarnOK);

    TarniDataStore store(theirs, "pcd.db", gOvSchemas, false, true, schemaTypePcd, true,
                         SQLITE_OPEN_READONLY);
    ASSERT_EQ(store.status, tarnOK);
    EXPECT_EQ(store.queryList(&keys, "SELECT key FROM domain_data WHERE subdomain = 'big'"),
              tarnDatabaseError);
    EXPECT_EQ(keys[0], nullptr);
    EXPECT_EQ(store.queryList(&keys, "SELECT key FROM domain_data WHERE subdomain = 'many'"),
              tarnOK);
    EXPECT_EQ(lengthOf(keys), 20001);
  });
  EXPECT_TRUE(host.succeeded());
}

TEST_F(SharedStoreCostTest, WhatAStoreKeepsOfWhatItHandedOutIsBounded) {
  TALVO_SKIP_UNLESS_ROOT();
  plantInCache("INSERT INTO domain_data VALUES (1, 'sub', 'large', printf('%.*c', 4000000, 'v'));");

  ChildProcess host([&] {
    ::alarm(kPatienceSeconds);
    TarnSession* session = nullptr;
    ASSERT_EQ(pcdOpenCacheSession(&session, true), tarnOK);
    const char* first = nullptr;
    ASSERT_EQ(pcdGetDomainData(session, 1, "sub", "large", &first), tarnOK);
    int handedOut = 1;
    const std::int64_t growth = peakGrowthOf([&] {
      for (int read = 1; read < 40; ++read) {
        const char* value = "";
        const tarnResult answer = pcdGetDomainData(session, 1, "sub", "large", &value);
        if (answer != tarnOK) {
          // The store has no room left for what it would hand out, and hands out nothing.
          EXPECT_EQ(answer, tarnNoMemory) << read;
          EXPECT_EQ(value, nullptr) << read;
        } else if (++handedOut != read + 1) {
          ADD_FAILURE() << "a read after a refused one handed out a value: " << read;
        }
      }
    });
    EXPECT_GE(handedOut, 10);
    EXPECT_LT(handedOut, 40);
    EXPECT_LT(growth, peakBound(80 * kMiB));
    // What it handed out before stays valid as it was, and small values still fit.
    EXPECT_EQ(std::string_view(first), std::string(4000000, 'v'));
    const char* small = nullptr;
    EXPECT_EQ(pcdGetDomainData(session, 1, "Root", "Mine", &small), tarnOK);
    EXPECT_EQ(pcdCloseSession(session), tarnOK);

    // A store of its own starts afresh.
    ASSERT_EQ(pcdOpenCacheSession(&session, true), tarnOK);
    EXPECT_EQ(pcdGetDomainData(session, 1, "sub", "large", &first), tarnOK);
    EXPECT_EQ(pcdCloseSession(session), tarnOK);
  });
  EXPECT_TRUE(host.succeeded());
}

// Nobody drops the rule that keys are not null, writes such keys, and restores the rule: the schema
// is ours again, and each null key is an entry of the list.
TEST_F(SharedStoreCostTest, NullEntriesCountAgainstWhatACallGathers) {
  TALVO_SKIP_UNLESS_ROOT();
  makeCache();
  EXPECT_TRUE(asUnprivileged([&] {
    const std::string rule = "UPDATE sqlite_schema SET sql = replace(sql, ";
    EXPECT_EQ(sqliteShell(cache_, "PRAGMA writable_schema = ON;" + rule +
                                      "'key TEXT NOT NULL, ', 'key TEXT, ') "
                                      "WHERE name = 'domain_data'"),
              "");
    EXPECT_EQ(
        sqliteShell(cache_,
                    "WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                    "WHERE i < 5000) INSERT INTO domain_data SELECT 1, 'Nul', NULL, i FROM n"),
        "");
    EXPECT_EQ(sqliteShell(cache_, "PRAGMA writable_schema = ON;" + rule +
                                      "'key TEXT, ', 'key TEXT NOT NULL, ') "
                                      "WHERE name = 'domain_data'"),
              "");
  }));
  // Lowered, so that a few thousand entries stand for what a planted tree makes of them.
  const productdb::SharedFileBudgets real = productdb::sharedFileBudgets();
  productdb::setSharedFileBudgets({64 << 10, real.kept, real.largestFile});
  ChildProcess host([&] {
    ::alarm(kPatienceSeconds);
    TarnSession* session = nullptr;
    ASSERT_EQ(pcdOpenCacheSession(&session, true), tarnOK);
    const char* const* keys = nullptr;
    EXPECT_EQ(pcdGetDomainDataKeys(session, 1, "Nul", &keys), tarnDatabaseError);
    EXPECT_EQ(pcdGetDomainDataKeys(session, 1, "Root", &keys), tarnOK);
    EXPECT_EQ(lengthOf(keys), 1);
    EXPECT_EQ(pcdCloseSession(session), tarnOK);
  });
  EXPECT_TRUE(host.succeeded());
  productdb::setSharedFileBudgets(real);
}

// Every child pointer on the way down the left edge of the index then leads one level down that
// way, so a listing passes over the leftmost leaf, and its large key, again and again.
TEST_F(SharedStoreCostTest, AListingOverATreeThatVisitsALeafAgainAndAgainStopsEarly) {
  TALVO_SKIP_UNLESS_ROOT();
  // Before root's own key, so that the leftmost leaf holds nothing but keys of the listing.
  plantInCache(rows("Dag", 3000, 40) +
               "INSERT INTO domain_data VALUES (1, 'Dag', printf('%.*c', 3900000, '0'), 'v');");
  const std::uint32_t root = indexRoot();
  const std::size_t size = pageSize();
  std::string file = readFile(cache_);
  std::uint64_t passes = 1;
  constexpr unsigned char kInteriorIndexPage = 0x02;
  for (std::uint32_t number = root;;) {
    const Page page(number, size);
    if (static_cast<unsigned char>(file[page.header]) != kInteriorIndexPage) break;
    const unsigned cells = bigEndian(file, page.header + 3, 2);
    const std::uint32_t first = bigEndian(file, page.cell(file, 0, 12), 4);
    for (unsigned cell = 0; cell < cells; ++cell)
      putBigEndian(file, page.cell(file, cell, 12), 4, first);
    putBigEndian(file, page.header + 8, 4, first);
    passes *= cells + 1;
    number = first;
  }
  // Each pass would hand out the large key once more.
  ASSERT_GE(passes, 20u);
  writeFile(cache_, file, 0666);

  EXPECT_TRUE(listingStopsEarly("Dag"));
}

// Each interior page on the left edge of the index then holds nothing but copies of its first cell,
// every one leading one level down that way: a few thousand keys of 46 bytes make a listing of
// hundreds of thousands, which its entries' count stops, not their bytes.
TEST_F(SharedStoreCostTest, AListingOfSmallKeysOverATreeOfCopiedCellsStopsEarly) {
  TALVO_SKIP_UNLESS_ROOT();
  plantInCache(rows("Dag", 6000, 46));
  const std::size_t size = pageSize();
  std::string file = readFile(cache_);
  std::uint64_t entries = 1;
  int levels = 0;
  constexpr unsigned char kInteriorIndexPage = 0x02;
  std::uint32_t number = indexRoot();
  for (;; ++levels) {
    const Page page(number, size);
    if (static_cast<unsigned char>(file[page.header]) != kInteriorIndexPage) break;
    const std::size_t first = page.cell(file, 0, 12);
    const auto [payload, used] = readVarint(file, first + 4);
    const std::string cell = file.substr(first, 4 + used + payload);
    const std::size_t copies = (page.start + size - page.header - 12) / (2 + cell.size());
    for (std::size_t copy = 0; copy < copies; ++copy) {
      const std::size_t at = page.start + size - (copy + 1) * cell.size();
      file.replace(at, cell.size(), cell);
      putBigEndian(file, page.header + 12 + 2 * copy, 2, at - page.start);
    }
    putBigEndian(file, page.header + 1, 2, 0);  // No free blocks,
    putBigEndian(file, page.header + 3, 2, copies);
    putBigEndian(file, page.header + 5, 2, size - copies * cell.size());
    file[page.header + 7] = 0;  // and no fragments.
    number = bigEndian(file, first, 4);
    putBigEndian(file, page.header + 8, 4, number);
    entries *= copies + 1;
  }
  ASSERT_GE(levels, 2);
  entries *= bigEndian(file, Page(number, size).header + 3, 2);
  // Far more than a call may gather, counting what each entry costs besides its bytes, though their
  // bytes alone would fit.
  ASSERT_GT(entries * 47, 8u << 20) << entries;
  ASSERT_LT(entries * 47, 16u << 20);
  writeFile(cache_, file, 0666);

  EXPECT_TRUE(listingStopsEarly("Dag"));
}

// Nobody, who may write every byte of cache.db, makes one index cell beside root's own key claim a
// record of 2 GB, its overflow chain a loop, and makes the file sparse and large enough for SQLite
// to believe that claim.
TEST_F(SharedStoreCostTest, AFileLargerThanItsBudgetIsNotRead) {
  TALVO_SKIP_UNLESS_ROOT();
  plantInCache(
      "INSERT INTO domain_data VALUES (1, 'Root', 'Mind' || printf('%.*c', 3000, 'd'), 'v');");
  const std::size_t size = pageSize();
  const Page leaf(indexRoot(), size);
  std::string file = readFile(cache_);
  ASSERT_EQ(static_cast<unsigned char>(file[leaf.header]), 0x0a) << "the index is one leaf";

  // Where SQLite puts the part of a record that does not fit in its page.
  const std::size_t usable = size;
  const std::size_t mostInPage = (usable - 12) * 64 / 255 - 23;
  const std::size_t leastInPage = (usable - 12) * 32 / 255 - 23;
  const auto inPage = [&](std::uint64_t payload) {
    const std::size_t surplus = leastInPage + (payload - leastInPage) % (usable - 4);
    return surplus <= mostInPage ? surplus : leastInPage;
  };
  const unsigned cells = bigEndian(file, leaf.header + 3, 2);
  bool claimed = false;
  for (unsigned cell = 0; cell < cells && !claimed; ++cell) {
    const std::size_t at = leaf.cell(file, cell, 8);
    // Only the long key's record needs two bytes for its length and overflows.
    if ((static_cast<unsigned char>(file[at]) & 0x80) == 0) continue;
    const std::uint64_t payload = (file[at] & 0x7f) << 7 | (file[at + 1] & 0x7f);
    const std::size_t local = inPage(payload);
    const std::uint32_t overflow = bigEndian(file, at + 2 + local, 4);
    std::uint64_t claim = 2147379789;
    while (inPage(claim) != local) ++claim;
    const std::string cellBytes =
        varint(claim) + file.substr(at + 2, local) + file.substr(at + 2 + local, 4);
    // Written into the free space of the page, where the old cell is left unused.
    const std::size_t content = bigEndian(file, leaf.header + 5, 2) - cellBytes.size();
    file.replace(leaf.start + content, cellBytes.size(), cellBytes);
    putBigEndian(file, leaf.header + 5, 2, content);
    putBigEndian(file, leaf.header + 8 + 2 * cell, 2, content);
    putBigEndian(file, (overflow - 1) * size, 4, overflow);
    claimed = true;
  }
  ASSERT_TRUE(claimed);
  constexpr std::uint64_t kSparseSize = 3ULL << 30;
  putBigEndian(file, 28, 4, kSparseSize / size);
  writeFile(cache_, file, 0666);
  std::filesystem::resize_file(cache_, kSparseSize);

  ChildProcess host([&] {
    ::alarm(kPatienceSeconds);
    const std::int64_t growth = peakGrowthOf([&] {
      TarnSession* session = nullptr;
      tarnResult answer = pcdOpenCacheSession(&session, false);
      const char* value = nullptr;
      if (answer == tarnOK) answer = pcdGetDomainData(session, 1, "Root", "Mine", &value);
      EXPECT_EQ(answer, tarnDatabaseError);
      if (session != nullptr) pcdCloseSession(session);
    });
    EXPECT_LT(growth, peakBound(16 * kMiB));
  });
  EXPECT_TRUE(host.succeeded());
  // Nor did the host cut the file down, or write into it.
  EXPECT_EQ(std::filesystem::file_size(cache_), kSparseSize);
  std::string written(file.size(), '\0');
  std::ifstream(cache_, std::ios::binary).read(written.data(), static_cast<long>(written.size()));
  EXPECT_EQ(written, file);
}

TEST_F(SharedStoreCostTest, AWriteThatWouldGrowTheFilePastItsBudgetFailsAndLosesNothing) {
  TALVO_SKIP_UNLESS_ROOT();
  makeCache();
  const productdb::SharedFileBudgets real = productdb::sharedFileBudgets();
  productdb::setSharedFileBudgets({real.gathered, real.kept, 256 << 10});
  const std::string value(32 << 10, 'v');

  TarnSession* session = nullptr;
  ASSERT_EQ(pcdOpenCacheSession(&session, false), tarnOK);
  EXPECT_EQ(pcdSetDomainData(session, 1, "sub", "kept", "value"), tarnOK);
  EXPECT_EQ(pcdSessionCommit(session), tarnOK);
  tarnResult answer = tarnOK;
  for (int key = 0; key < 20 && answer == tarnOK; ++key) {
    answer = pcdSetDomainData(session, 1, "sub", std::to_string(key).c_str(), value.c_str());
  }
  if (answer == tarnOK) answer = pcdSessionCommit(session);
  EXPECT_EQ(answer, tarnIOError);
  // The commit took all of that transaction back.
  EXPECT_EQ(pcdCloseSession(session), tarnOK);
  productdb::setSharedFileBudgets(real);

  EXPECT_LE(std::filesystem::file_size(cache_), 256u << 10);
  EXPECT_EQ(sqliteShell(cache_, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(sqliteShell(cache_,
                        "SELECT group_concat(key) FROM (SELECT key FROM domain_data ORDER BY key)"),
            "Mine,kept");
}

// Lowered, so that small files stand for large ones: what a file that only root and the host may
// write holds is handed out whole, and its file grows as it needs, while the same use of a file
// that others may write meets each budget.
TEST_F(SharedStoreCostTest, OnlyAFileThatOthersMayWriteHasBudgets) {
  makeFolders(at("/shared"), 01777);
  makeFolders(at("/own"), 0755);
  const productdb::SharedFileBudgets real = productdb::sharedFileBudgets();
  struct Case {
    const char* folder;
    bool shared;
    tarnResult listed;  // 20 keys of 2 KiB.
    bool keepsEveryRead;
    tarnResult grown;  // Past 256 KiB.
  };
  const Case cases[] = {
      {"/own", false, tarnOK, true, tarnOK},
      {"/shared", true, tarnDatabaseError, false, tarnIOError},
  };
  for (const Case& place : cases) {
    SCOPED_TRACE(place.folder);
    productdb::setSharedFileBudgets(real);
    {
      TarniDataStore store(at(place.folder), "budget.db", gOvSchemas, place.shared, true,
                           schemaTypePcd, true, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      ASSERT_EQ(store.status, tarnOK);
      ASSERT_EQ(store.queryNR("%s", rows("sub", 20, 2048).c_str()), tarnOK);
      ASSERT_EQ(store.commit(), tarnOK);
    }
    productdb::setSharedFileBudgets({16 << 10, 32 << 10, 256 << 10});
    TarniDataStore store(at(place.folder), "budget.db", gOvSchemas, place.shared, true,
                         schemaTypePcd, true, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_EQ(store.status, tarnOK);
    const char* const* keys = nullptr;
    EXPECT_EQ(store.queryList(&keys, "SELECT key FROM domain_data"), place.listed);
    EXPECT_EQ(lengthOf(keys), place.listed == tarnOK ? 20 : 0);
    bool keptEveryRead = true;
    for (int read = 0; read < 20; ++read) {
      const char* key = nullptr;
      keptEveryRead =
          keptEveryRead && store.querySingle(&key, "SELECT key FROM domain_data LIMIT 1") == tarnOK;
    }
    EXPECT_EQ(keptEveryRead, place.keepsEveryRead);
    const std::string value(64 << 10, 'v');
    tarnResult grown = tarnOK;
    for (int key = 0; key < 8 && grown == tarnOK; ++key) {
      grown =
          store.queryNR("INSERT INTO domain_data VALUES (1, 'big', %d, '%q')", key, value.c_str());
    }
    if (grown == tarnOK) grown = store.commit();
    EXPECT_EQ(grown, place.grown);
  }
  productdb::setSharedFileBudgets(real);
}

}  // namespace
}  // namespace talvo::test
