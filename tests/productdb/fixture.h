// What the tests of the product databases share.
#pragma once

#include <sqlite3.h>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "talvo/productdb.h"
#include "tests/support/sandbox.h"

namespace talvo::test {

inline constexpr int kReadOnly = SQLITE_OPEN_READONLY;
inline constexpr int kReadWrite = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
inline constexpr gid_t kAdminGroup = 80;

// What begins a journal's header, and ends the name of a super-journal.
inline const std::string kJournalMagic = "\xD9\xD5\x05\xF9\x20\xA1\x63\xD7";

inline std::vector<std::string> entriesOf(const char* const* list) {
  std::vector<std::string> entries;
  while (*list != nullptr) entries.emplace_back(*list++);
  return entries;
}

inline TarniDataStore openStore(const std::string& path, TarniSchemaTable schemas,
                                schemaType type = schemaTypePcd, int flags = kReadWrite) {
  const std::size_t slash = path.rfind('/');
  return {path.substr(0, slash), path.substr(slash + 1), schemas, false, true, type, true, flags};
}

// TarniDataStore::prepare with the arguments of the format.
inline tarnResult prepareIn(TarniDataStore& store, sqlite3_stmt** statement, const char* format,
                            ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const tarnResult result = store.prepare(statement, format, arguments);
  va_end(arguments);
  return result;
}

// A store that takes the file as it is, and can be asked to load versions.
inline TarniDataStore openUnmanaged(const std::string& path, TarniSchemaTable schemas = nullptr) {
  const std::size_t slash = path.rfind('/');
  return {path.substr(0, slash),
          path.substr(slash + 1),
          schemas,
          false,
          true,
          schemaTypePcd,
          false,
          kReadWrite};
}

// The number as a journal stores it: four bytes, the highest first.
inline void appendBigEndian(std::string& journal, std::uint32_t number) {
  for (const int shift : {24, 16, 8, 0}) journal += static_cast<char>(number >> shift);
}

// What a writer that died in a commit would leave beside a database of `pages` pages of 4096
// bytes: a journal whose one record blanks the second page. SQLite takes such a journal to be hot.
inline std::string hotJournal(std::uint32_t pages) {
  constexpr std::uint32_t kPageSize = 4096;
  constexpr std::uint32_t kSectorSize = 512;
  std::string journal;
  const auto append = [&journal](std::uint32_t number) { appendBigEndian(journal, number); };
  // The header: records, checksum seed, original size, sector and page size.
  journal += kJournalMagic;
  for (const std::uint32_t field : {1U, 0U, pages, kSectorSize, kPageSize}) append(field);
  journal.resize(kSectorSize);
  // The record: page number, the former page and its checksum, which the seed 0 makes 0.
  append(2);
  journal.append(kPageSize, '\0');
  append(0);
  return journal;
}

// The same journal of a writer that died in a commit to several databases, whose end names
// `superJournal`. A super-journal that exists is read, the record rolled back, and then the
// super-journal deleted.
inline std::string hotJournalNaming(const std::string& superJournal, std::uint32_t pages) {
  constexpr std::uint32_t kPageSize = 4096;
  std::string journal = hotJournal(pages);
  const auto append = [&journal](std::uint32_t number) { appendBigEndian(journal, number); };
  // The super-journal: a page number of its own, the name, its length and sum, the mark.
  append(0x40000000 / kPageSize + 1);
  journal += superJournal;
  append(static_cast<std::uint32_t>(superJournal.size()));
  append(static_cast<std::uint32_t>(std::accumulate(superJournal.begin(), superJournal.end(), 0)));
  return journal + kJournalMagic;
}

// Another process that has run the statements, and holds whatever locks they took. Start it before
// this process opens the file: a forked SQLite would believe that it holds the parent's locks.
class OtherProcess {
 public:
  OtherProcess(const std::string& path, const std::string& statements)
      : process_([&] {
          // A tool of its own, which trusts the file.
          sqlite3* opened = nullptr;
          EXPECT_EQ(sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr),
                    SQLITE_OK);
          const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(opened, sqlite3_close);
          sqlite3_busy_timeout(opened, 2000);
          EXPECT_EQ(sqlite3_exec(opened, statements.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
          ready_.open();
          proceed_.wait();
          ::usleep(kLingerMicroseconds);
          EXPECT_EQ(sqlite3_exec(opened, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        }) {
    ready_.wait();
  }

  // Lets it commit in a moment, so that the caller can be waiting for the lock by then.
  void commitSoon() { proceed_.open(); }
  testing::AssertionResult committed() {
    proceed_.open();
    return process_.succeeded();
  }
  void kill() { process_.kill(); }

 private:
  static constexpr useconds_t kLingerMicroseconds = 200'000;

  Gate ready_;
  Gate proceed_;
  ChildProcess process_;
};

}  // namespace talvo::test
