// A host killed in the middle of a commit leaves a hot journal and a database that holds pages of
// the commit. The next host to open the file, of whichever user may write it there, rolls the
// journal back and goes on writing.

#include <grp.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/productdb/fixture.h"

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

}  // namespace
}  // namespace talvo::test
