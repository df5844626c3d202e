// A host killed in the middle of a commit leaves a hot journal and a database that holds pages of
// the commit. The next host to open the file, of whichever user may write it there, rolls the
// journal back and goes on writing.

#include <dlfcn.h>
#include <grp.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "tests/productdb/fixture.h"

namespace talvo::test {
namespace {

// The library sets a new journal's mode with fchmod, and this one stands in for the C library's in
// the test program, so that a host can be killed there.
bool diesInItsNextModeChange = false;

}  // namespace
}  // namespace talvo::test

extern "C" int fchmod(int descriptor, mode_t mode) noexcept {
  if (talvo::test::diesInItsNextModeChange) ::kill(::getpid(), SIGKILL);
  static const auto system = reinterpret_cast<int (*)(int, mode_t)>(::dlsym(RTLD_NEXT, "fchmod"));
  return system(descriptor, mode);
}

namespace talvo::test {
namespace {

constexpr uid_t kRoot = 0;
constexpr uid_t kAnotherUser = 4242;

void become(uid_t user) {
  if (user == ::geteuid()) return;
  const gid_t group = user == kUnprivilegedUser ? kUnprivilegedGroup : user;
  ASSERT_EQ(::setgroups(0, nullptr), 0);
  ASSERT_EQ(::setgid(group), 0);
  ASSERT_EQ(::setuid(user), 0);
}

class KilledWriterTest : public Sandbox {
 protected:
  using Open = tarnResult (*)(TarnSession**, bool);

  KilledWriterTest() { makeFolders(at("/var/lib")); }

  static tarnResult set(TarnSession* session, const char* key) {
    return pcdSetDomainData(session, 1, "sub", key, "value");
  }

  // The value of the key, or what the read answered.
  static std::string get(TarnSession* session, const char* key) {
    const char* value = nullptr;
    const tarnResult answer = pcdGetDomainData(session, 1, "sub", key, &value);
    return answer == tarnOK && value != nullptr ? value : "answer " + std::to_string(answer);
  }
};

TEST_F(KilledWriterTest, TheNextOpenerOfAnyUserWhoMayWriteRollsBackAndWrites) {
  TALVO_SKIP_UNLESS_ROOT();
  const struct {
    const char* name;
    Open open;
    std::string file;
    uid_t killed;
    uid_t next;
  } cases[] = {
      // Everybody may write cache.db, in a sticky folder where nobody may remove another's file.
      {"cache.db, root then another user", pcdOpenCacheSession,
       inTalvoFolder("/Talvo PCD/cache/cache.db"), kRoot, kUnprivilegedUser},
      {"cache.db, two users who are not root", pcdOpenCacheSession,
       inTalvoFolder("/Talvo PCD/cache/cache.db"), kAnotherUser, kUnprivilegedUser},
      {"cache.db, another user then root", pcdOpenCacheSession,
       inTalvoFolder("/Talvo PCD/cache/cache.db"), kUnprivilegedUser, kRoot},
      {"pcd.db, root's", pcdOpenSession, inTalvoFolder("/Talvo PCD/pcd.db"), kRoot, kRoot},
  };
  const std::string copies = at("/copies");
  for (const auto& each : cases) {
    std::filesystem::remove_all(inTalvoFolder());
    std::filesystem::remove_all(copies);
    makeFolders(copies, 01777);
    const std::string committed = copies + "/committed";
    const std::string journal = each.file + "-journal";
    TarnSession* session = nullptr;
    ASSERT_EQ(each.open(&session, false), tarnOK) << each.name;
    ASSERT_EQ(set(session, "kept"), tarnOK) << each.name;
    ASSERT_EQ(pcdCloseSession(session), tarnOK) << each.name;

    ChildProcess writer([&] {
      become(each.killed);
      CommitKiller killer;
      TarnSession* own = nullptr;
      ASSERT_EQ(each.open(&own, false), tarnOK);
      ASSERT_EQ(set(own, "acknowledged"), tarnOK);
      ASSERT_EQ(pcdSessionCommit(own), tarnOK);
      writeFile(committed, readFile(each.file));
      for (const char* key : {"lost", "also lost"}) ASSERT_EQ(set(own, key), tarnOK);
      ASSERT_EQ(pcdRemoveDomainData(own, 1, "sub", "kept"), tarnOK);
      killer.arm();
      pcdSessionCommit(own);
      ADD_FAILURE() << "the commit ended";
    });
    ASSERT_TRUE(writer.wasKilled()) << each.name;
    // What the next opener has to undo.
    EXPECT_GT(std::filesystem::file_size(journal), 0) << each.name;
    EXPECT_NE(readFile(each.file), readFile(committed)) << each.name;

    ChildProcess next([&] {
      become(each.next);
      for (int round = 0; round < 2; ++round) {
        TarnSession* own = nullptr;
        ASSERT_EQ(each.open(&own, false), tarnOK) << round;
        EXPECT_EQ(get(own, "kept"), "value") << round;
        EXPECT_EQ(get(own, "acknowledged"), "value") << round;
        EXPECT_EQ(get(own, "lost"), "answer 8") << round;
        EXPECT_EQ(get(own, "also lost"), "answer 8") << round;
        EXPECT_EQ(set(own, round == 0 ? "next" : "later"), tarnOK) << round;
        EXPECT_EQ(pcdCloseSession(own), tarnOK) << round;
      }
    });
    EXPECT_TRUE(next.succeeded()) << each.name;
    // A journal that its user could not remove is left empty, which is no journal.
    if (exists(journal)) {
      EXPECT_EQ(std::filesystem::file_size(journal), 0) << each.name;
    }
    EXPECT_EQ(sqliteShell(each.file, "PRAGMA integrity_check"), "ok") << each.name;
    EXPECT_EQ(sqliteShell(each.file,
                          "SELECT group_concat(key) FROM (SELECT key FROM domain_data "
                          "ORDER BY key)"),
              "acknowledged,kept,later,next")
        << each.name;
  }
}

// Killed between making its journal and giving it its mode and owner, a host must leave nothing
// that keeps the next one from writing: neither a journal that only it may write, in a folder where
// the next may not remove it, nor one of root's beside another user's database.
TEST_F(KilledWriterTest, AHostKilledWhileItMakesAJournalLeavesNothingInTheWay) {
  TALVO_SKIP_UNLESS_ROOT();
  TarnSession* session = nullptr;
  ASSERT_EQ(pcdOpenCacheSession(&session, false), tarnOK);
  ASSERT_EQ(pcdCloseSession(session), tarnOK);
  const std::string theirs = at("/theirs");
  makeFolders(theirs);
  giveToUnprivileged(theirs);
  EXPECT_TRUE(
      asUnprivileged([&] { ASSERT_EQ(openStore(theirs + "/own.db", gOvSchemas).status, tarnOK); }));
  const struct {
    const char* name;
    std::string file;
    uid_t killed;
    uid_t next;
  } cases[] = {
      {"cache.db, two users who are not root", inTalvoFolder("/Talvo PCD/cache/cache.db"),
       kUnprivilegedUser, kAnotherUser},
      {"another user's database, root", theirs + "/own.db", kRoot, kRoot},
  };
  for (const auto& each : cases) {
    const auto write = [&](const char* key) {
      TarniDataStore store = openStore(each.file, gOvSchemas);
      const tarnResult opened = store.status;
      if (opened != tarnOK) return opened;
      const tarnResult written =
          store.queryNR("INSERT INTO domain_data VALUES (1, 'sub', '%q', 'value')", key);
      diesInItsNextModeChange = false;
      return written != tarnOK ? written : store.commit();
    };
    ChildProcess writer([&] {
      become(each.killed);
      ::umask(022);
      TarniDataStore store = openStore(each.file, gOvSchemas);
      ASSERT_EQ(store.status, tarnOK);
      diesInItsNextModeChange = true;
      store.queryNR("INSERT INTO domain_data VALUES (1, 'sub', 'lost', 'value')");
      ADD_FAILURE() << "the write went on";
    });
    ASSERT_TRUE(writer.wasKilled()) << each.name;

    ChildProcess next([&] {
      become(each.next);
      EXPECT_EQ(write("first"), tarnOK);
      EXPECT_EQ(write("second"), tarnOK);
    });
    EXPECT_TRUE(next.succeeded()) << each.name;
    EXPECT_EQ(sqliteShell(each.file, "SELECT group_concat(key) FROM domain_data"), "first,second")
        << each.name;
  }
}

}  // namespace
}  // namespace talvo::test
