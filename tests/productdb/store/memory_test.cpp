// The product databases in a host whose allocations fail: every call answers, and none throws.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <new>
#include <utility>
#include <vector>

#include "tests/productdb/fixture.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/sqlite_shell.h"

namespace talvo::test {
namespace {

using ProductMemoryTest = Sandbox;

// Runs `call` with the first allocation failing, then the second, and so on, until one run meets
// no failure, and answers what each run answered.
template <typename Call>
std::vector<int> answersWhileFailing(Call call) {
  std::vector<int> answers;
  answers.reserve(10000);
  for (int failing = 1; answers.size() < answers.capacity(); ++failing) {
    allocationsToFailure = failing;
    int answer = -2;
    try {
      answer = call();
    } catch (const std::bad_alloc&) {
      answer = -3;  // Escaped.
    }
    const bool metFailure = std::exchange(allocationsToFailure, 0) == 0;
    answers.push_back(answer);
    if (!metFailure) break;
  }
  return answers;
}

// What a run answered, and whether the work that it was asked for was done afterwards.
struct Run {
  int answer;
  bool done;
};

// As answersWhileFailing, undoing the work with `reset` before each run and asking `done` after it.
template <typename Reset, typename Call, typename Done>
std::vector<Run> runsWhileFailing(Reset reset, Call call, Done done) {
  std::vector<Run> runs;
  const std::vector<int> answers = answersWhileFailing([&] {
    // Nothing fails in the test's own work.
    const int failing = std::exchange(allocationsToFailure, 0);
    reset();
    allocationsToFailure = failing;
    const int answer = call();
    const int left = std::exchange(allocationsToFailure, 0);
    runs.push_back({answer, done()});
    allocationsToFailure = left;
    return answer;
  });
  EXPECT_EQ(answers.size(), runs.size());
  return runs;
}

// Each run answers success, with its work done, or `failure`; memory ran out in some, and the last
// met no failure.
void expectSuccessOnlyWhenDone(const char* call, const std::vector<Run>& runs, int failure,
                               bool failureUndone) {
  SCOPED_TRACE(call);
  ASSERT_GT(runs.size(), 1u);
  for (std::size_t run = 0; run < runs.size(); ++run) {
    SCOPED_TRACE(run);
    if (runs[run].answer == 0) {
      EXPECT_TRUE(runs[run].done);
    } else {
      EXPECT_EQ(runs[run].answer, failure);
      if (failureUndone) {
        EXPECT_FALSE(runs[run].done);
      }
    }
  }
  EXPECT_EQ(runs.back().answer, 0);
}

// A mode or an owner that the caller may not set is no failure, so the answers settle on want of
// memory: tarniSetDBMod fails as chmod does, without having set the mode, and the others answer
// tarnNoMemory, the work perhaps half done, where they cannot vouch for it.
TEST_F(ProductMemoryTest, SettingAccessAnswersSuccessOnlyWhenItIsSet) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer keeps its own operator new.";
#endif
  const std::string folder = at("/store");
  makeFolders(folder);
  TarniDataStore(folder, "test.db", gOvSchemas, false, true, schemaTypePcd, true, kReadWrite);
  const std::string file = folder + "/test.db";
  const auto reset = [&] {
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(::chown(file.c_str(), ::geteuid(), ::getegid()), 0);
  };
  // As root, the owner and group change too.
  const auto accessIsSet = [&] {
    const bool owned = ::geteuid() != 0 || (ownerOf(file) == 0 && groupOf(file) == kAdminGroup);
    return modeOf(folder) == 0755 && modeOf(file) == 0644 && owned;
  };

  expectSuccessOnlyWhenDone(
      "tarniSetDBMod",
      runsWhileFailing(
          reset, [&] { return tarniSetDBMod(file); }, [&] { return modeOf(file) == 0644; }),
      -1, /*failureUndone=*/true);
  expectSuccessOnlyWhenDone(
      "tarniSetDbAccess",
      runsWhileFailing(
          reset, [&] { return tarniSetDbAccess(folder, "test.db", false); }, accessIsSet),
      tarnNoMemory, /*failureUndone=*/false);
  expectSuccessOnlyWhenDone("the store",
                            runsWhileFailing(
                                reset,
                                [&] {
                                  return TarniDataStore(folder, "test.db", gOvSchemas, false, false,
                                                        schemaTypePcd, true, kReadWrite)
                                      .status;
                                },
                                accessIsSet),
                            tarnNoMemory, /*failureUndone=*/false);
}

// A store of a file that others may write reads its schema again wherever the cookie has changed,
// and that reading is where its memory runs out here.
TEST_F(ProductMemoryTest, AStoreThatLooksAtItsSchemaWithoutMemoryAnswersAndBeginsNothing) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer keeps its own operator new.";
#endif
  const std::string folder = at("/store");
  makeFolders(folder);
  TarniDataStore store(folder, "cache.db", gOvSchemas, /*sharedAccess=*/true, false, schemaTypePcd,
                       true, kReadWrite);
  ASSERT_EQ(store.status, tarnOK);
  ASSERT_EQ(store.queryNR("INSERT INTO domain_data VALUES (1, 'sub', 'kept', 'value')"), tarnOK);
  ASSERT_EQ(store.commit(), tarnOK);
  const std::string file = folder + "/cache.db";
  // The same schema of ours under a new cookie.
  const auto changeCookie = [&] {
    ASSERT_EQ(store.rollback(), tarnOK);
    ASSERT_EQ(sqliteShell(file, "CREATE TABLE passing (a); DROP TABLE passing"), "");
  };
  const auto inTransaction = [&] { return sqlite3_get_autocommit(store.db) == 0; };

  const char* value = nullptr;
  const auto reads = runsWhileFailing(
      changeCookie,
      [&] { return store.querySingle(&value, "SELECT value FROM domain_data WHERE key = 'kept'"); },
      inTransaction);
  // A write's transaction stays open for the session once it is written, and only then.
  const auto writes = runsWhileFailing(
      changeCookie,
      [&] {
        return store.queryNR("INSERT OR REPLACE INTO domain_data VALUES (1, 'sub', 'k', 'v')");
      },
      inTransaction);
  for (const bool isWrite : {false, true}) {
    const auto& runs = isWrite ? writes : reads;
    SCOPED_TRACE(isWrite ? "write" : "read");
    ASSERT_GT(runs.size(), 1u);
    EXPECT_EQ(runs.back().answer, tarnOK);
    for (std::size_t run = 0; run < runs.size(); ++run) {
      SCOPED_TRACE(run);
      EXPECT_THAT(runs[run].answer, testing::AnyOf(tarnOK, tarnNoMemory));
      EXPECT_EQ(runs[run].done, isWrite && runs[run].answer == tarnOK);
    }
  }
}

TEST_F(ProductMemoryTest, CallsThatWalkAPathAnswerForWantOfMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer keeps its own operator new.";
#endif
  const std::string folder = at("/store");
  makeFolders(folder);
  using testing::AnyOf;
  using testing::Each;

  const std::string made = folder + "/made";
  const std::string deeper = made + "/deeper";
  EXPECT_THAT(answersWhileFailing([&] { return tarniCreateDirectory(made); }),
              Each(AnyOf(tarnOK, tarnNoMemory)));
  EXPECT_THAT(answersWhileFailing([&] { return tarniCreatePath(deeper); }),
              Each(AnyOf(tarnOK, tarnNoMemory)));
}

// A copy that runs out of memory fails, and leaves no file where it would have made one.
TEST_F(ProductMemoryTest, CopiesFailForWantOfMemoryAndLeaveNoCopy) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer keeps its own operator new.";
#endif
  const std::string source = at("/source.db");
  writeFile(source, "the database");
  makeFolders(at("/out"));
  const std::string copy = at("/out/copy.db");
  const auto reset = [&] { std::filesystem::remove(copy); };
  const auto copied = [&] { return exists(copy); };
  expectSuccessOnlyWhenDone(
      "tarniCopyDatabaseFile",
      runsWhileFailing(
          reset, [&] { return tarniCopyDatabaseFile(source, copy) ? 0 : 1; }, copied),
      1, /*failureUndone=*/true);
  expectSuccessOnlyWhenDone(
      "tarniCopyFileWithProgress",
      runsWhileFailing(
          reset, [&] { return tarniCopyFileWithProgress(source, copy, [](double) { return 0; }); },
          copied),
      tarniCopyFailed, /*failureUndone=*/true);
  EXPECT_EQ(readFile(copy), "the database");
}

}  // namespace
}  // namespace talvo::test
