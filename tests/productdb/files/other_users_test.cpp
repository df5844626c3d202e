// Root's host working on database files in a folder of the unprivileged user, who plants links
// there towards a folder and a file of root's alone.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>

#include <filesystem>
#include <functional>

#include "tests/productdb/fixture.h"

namespace talvo::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

std::function<void()> duringCopy;

int actThenCancel(double /*percentage*/) {
  duringCopy();
  return 1;
}

void becomeUnprivileged() {
  ASSERT_EQ(::setgroups(0, nullptr), 0);
  ASSERT_EQ(::setgid(kUnprivilegedGroup), 0);
  ASSERT_EQ(::setuid(kUnprivilegedUser), 0);
}

// The unprivileged user swapping two names of its folder, over and over, from before the
// constructor returns until it is stopped.
class Swapper {
 public:
  Swapper(const std::string& one, const std::string& other)
      : process_([&] {
          becomeUnprivileged();
          for (bool first = true; !stop_.isOpen(); first = false) {
            ASSERT_EQ(::renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE),
                      0);
            if (first) started_.open();
          }
        }) {
    started_.wait();
  }

  // True when every swap came off.
  testing::AssertionResult stop() {
    stop_.open();
    return process_.succeeded();
  }

 private:
  Gate started_;
  Gate stop_;
  ChildProcess process_;
};

class OtherUsersPlaceTest : public Sandbox {
 protected:
  OtherUsersPlaceTest() {
    writeFile(database_, "the database");
    makeFolders(at("/out"));
  }

  // A fresh folder of the unprivileged user's, and a root-only folder 0700 with a root-only file.
  void setUp() const {
    fs::remove_all(place_);
    fs::remove_all(closed_);
    makeFolders(place_);
    giveToUnprivileged(place_);
    makeFolders(closed_, 0700);
    writeFile(secret_, "secret", 0600);
  }

  std::string in(const std::string& name) const { return place_ + '/' + name; }

  void expectClosedUntouched() const {
    EXPECT_EQ(modeOf(closed_), 0700);
    EXPECT_EQ(ownerOf(closed_), 0u);
    EXPECT_EQ(groupOf(closed_), 0u);
    EXPECT_THAT(namesIn(closed_), ElementsAre("secret"));
    EXPECT_EQ(readFile(secret_), "secret");
    EXPECT_EQ(modeOf(secret_), 0600);
    EXPECT_EQ(ownerOf(secret_), 0u);
    EXPECT_EQ(groupOf(secret_), 0u);
  }

  const std::string database_ = at("/database");
  const std::string place_ = at("/place");
  const std::string closed_ = at("/closed");
  const std::string secret_ = at("/closed/secret");
};

TEST_F(OtherUsersPlaceTest, APlantedLinkLeadsRootNowhere) {
  TALVO_SKIP_UNLESS_ROOT();
  struct Row {
    const char* name;
    std::function<void()> plant;
    std::function<void()> call;
  };
  const auto link = [this](const std::string& target, const std::string& name) {
    return [this, target, name] { fs::create_symlink(target, in(name)); };
  };
  const Row rows[] = {
      {"the destination",
       [&] {
         fs::create_directory(in("Backups"));
         link(secret_, "Backups/backup.db")();
       },
       [&] { EXPECT_FALSE(tarniCopyDatabaseFile(database_, in("Backups/backup.db"))); }},
      {"the destination's folder", link(closed_, "Linked"),
       [&] { EXPECT_FALSE(tarniCopyDatabaseFile(database_, in("Linked/new.db"))); }},
      {"the source", link(secret_, "import.db"),
       [&] {
         EXPECT_FALSE(tarniCopyDatabaseFile(in("import.db"), at("/out/imported.db")));
         EXPECT_FALSE(exists(at("/out/imported.db")));
       }},
      {"the file given its mode", link(secret_, "mode.db"),
       [&] { EXPECT_EQ(tarniSetDBMod(in("mode.db")), -1); }},
      {"the folder given access", link(closed_, "Vendor"),
       [&] { EXPECT_EQ(tarniSetDbAccess(in("Vendor"), "secret", true), tarnOK); }},
      {"the store's folder", link(closed_, "Store"),
       [&] {
         const TarniDataStore store(in("Store"), "secret", nullptr, true, false, schemaTypePcd,
                                    false, kReadWrite);
         EXPECT_EQ(store.status, tarnPermission);
       }},
      {"the store's folders", link(root(), "Up"),
       [&] {
         const TarniDataStore store(in("Up/closed/new"), "payload.db", nullptr, false, false,
                                    schemaTypePcd, false, kReadWrite);
         EXPECT_EQ(store.status, tarnIOError);
       }},
      {"the folder listed", link(closed_, "Listed"),
       [&] {
         std::vector<std::string> files;
         EXPECT_TRUE(tarniFolderGetFiles(in("Listed"), files, false));
         EXPECT_THAT(files, ElementsAre());
       }},
      // Root's own link, made in the unprivileged user's folder, is that user's to move.
      {"root's link moved into a sticky folder", [] {},
       [&] {
         fs::create_directory(at("/sticky"));
         fs::permissions(at("/sticky"), fs::perms::all | fs::perms::sticky_bit);
         fs::create_symlink(secret_, in("root's"));
         ASSERT_TRUE(asUnprivileged([&] { fs::rename(in("root's"), at("/sticky/mode.db")); }));
         EXPECT_EQ(ownerOf(at("/sticky/mode.db")), 0u);
         EXPECT_EQ(tarniSetDBMod(at("/sticky/mode.db")), -1);
         EXPECT_FALSE(tarniCopyDatabaseFile(database_, at("/sticky/mode.db")));
         fs::remove_all(at("/sticky"));
       }},
      {"the folder of a copy that fails", [&] { fs::create_directory(in("Drop")); },
       [&] {
         duringCopy = [&] {
           ASSERT_TRUE(asUnprivileged([&] {
             fs::rename(in("Drop"), in("Moved"));
             link(closed_, "Drop")();
           }));
         };
         EXPECT_EQ(tarniCopyFileWithProgress(database_, in("Drop/secret"), actThenCancel),
                   tarniCopyCancelled);
         EXPECT_THAT(namesIn(in("Moved")), ElementsAre());
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    setUp();
    ASSERT_TRUE(asUnprivileged(row.plant));
    row.call();
    expectClosedUntouched();
  }
}

TEST_F(OtherUsersPlaceTest, AStoreFolderThatFlipsToALinkOpensNothingUp) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr int kRounds = 20000;
  setUp();
  ASSERT_TRUE(asUnprivileged([&] {
    fs::create_directory(in("Store"));
    fs::create_symlink(secret_, in("Other"));
  }));

  Swapper swapper(in("Store"), in("Other"));
  int opened = 0;
  for (int round = 0; round < kRounds; ++round) {
    const TarniDataStore store(in("Store"), "payload.db", nullptr, true, false, schemaTypePcd,
                               false, kReadWrite);
    if (store.status == tarnOK) ++opened;
  }
  EXPECT_TRUE(swapper.stop());
  EXPECT_GT(opened, 0);
  expectClosedUntouched();
}

// SQLite names the file and its journal anew at every step, so a store that opened the folder of
// the unprivileged user's must go on writing there, whatever that folder is swapped for.
TEST_F(OtherUsersPlaceTest, AStoreWritesOnlyInTheFolderThatItOpened) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr int kRounds = 2000;
  setUp();
  ASSERT_TRUE(asUnprivileged([&] {
    fs::create_directory(in("Store"));
    fs::create_symlink(closed_, in("Other"));
  }));

  Swapper swapper(in("Store"), in("Other"));
  int written = 0;
  for (int round = 0; round < kRounds; ++round) {
    TarniDataStore store(in("Store"), "payload.db", gOvSchemas, false, true, schemaTypePcd, true,
                         kReadWrite);
    if (store.status == tarnOK &&
        store.queryNR("INSERT OR REPLACE INTO domain_data VALUES (1, 's', 'k', 'v')") == tarnOK &&
        store.commit() == tarnOK) {
      ++written;
    }
  }
  EXPECT_TRUE(swapper.stop());
  EXPECT_GT(written, 0);
  expectClosedUntouched();
}

// Opening for reading only, SQLite would wait for ever for a writer to a FIFO swapped in after the
// store looked at the name.
TEST_F(OtherUsersPlaceTest, AFifoSwappedInForTheFileBlocksNoOpen) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr int kRounds = 2000;
  setUp();
  {
    const TarniDataStore made(place_, "payload.db", gOvSchemas, false, true, schemaTypePcd, true,
                              kReadWrite);
    ASSERT_EQ(made.status, tarnOK);
  }
  ASSERT_TRUE(asUnprivileged([&] { ASSERT_EQ(::mkfifo(in("fifo").c_str(), 0666), 0); }));

  Swapper swapper(in("payload.db"), in("fifo"));
  ChildProcess host([&] {
    ::alarm(60);
    int opened = 0;
    for (int round = 0; round < kRounds; ++round) {
      const TarniDataStore store(place_, "payload.db", gOvSchemas, false, true, schemaTypePcd,
                                 false, SQLITE_OPEN_READONLY);
      if (store.status == tarnOK) ++opened;
    }
    EXPECT_GT(opened, 0);
  });
  EXPECT_TRUE(host.succeeded());
  EXPECT_TRUE(swapper.stop());
}

// Root's calls in a place that another user may write although its mode says otherwise: through
// an access list, or through a group that such a user may belong to. Each place is made and used
// in a process of its own, which may take on a group for the occasion.
TEST_F(OtherUsersPlaceTest, APlaceOpenThroughAnAccessListOrAGroupLeadsRootNowhere) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string talvo = inTalvoFolder();
  const auto makeTalvoFolder = [&](mode_t mode, gid_t group) {
    makeFolders(talvo, mode);
    ASSERT_EQ(::chown(talvo.c_str(), 0, group), 0);
  };
  // The unprivileged user, also a member of `group`, with links of theirs and links of root's that
  // root made in their folder.
  const auto plantAs = [&](gid_t group) {
    for (const char* name : {"/root's mode.db", "/root's copy.db"}) {
      fs::create_symlink(secret_, place_ + name);
    }
    ChildProcess planter([&] {
      ASSERT_EQ(::setgroups(1, &group), 0);
      ASSERT_EQ(::setgid(kUnprivilegedGroup), 0);
      ASSERT_EQ(::setuid(kUnprivilegedUser), 0);
      fs::create_symlink(secret_, talvo + "/mode.db");
      fs::create_symlink(secret_, talvo + "/copy.db");
      fs::create_symlink(closed_, talvo + "/Vendor");
      fs::create_symlink(closed_, talvo + "/Talvo PCD");
      for (const char* name : {"/root's mode.db", "/root's copy.db"}) {
        fs::rename(place_ + name, talvo + name);
      }
    });
    EXPECT_TRUE(planter.succeeded());
  };
  struct Place {
    const char* name;
    std::function<void()> make;
    gid_t plantersGroup;
  };
  constexpr gid_t kPlanted = 4242;
  const Place places[] = {
      {"an access list",
       [&] {
         makeTalvoFolder(0755, 0);
         grantThroughAccessList(talvo, kUnprivilegedUser, 7);
       },
       kUnprivilegedGroup},
      {"the unprivileged user's group", [&] { makeTalvoFolder(0775, kUnprivilegedGroup); },
       kUnprivilegedGroup},
      // The host's own group is no closed one when another user belongs to it.
      {"the host's effective group",
       [&] {
         ASSERT_EQ(::setegid(kUnprivilegedGroup), 0);
         makeFolders(fs::path(talvo).parent_path());
         ASSERT_EQ(tarniCreateDirectory(talvo), tarnOK);
         ASSERT_EQ(groupOf(talvo), kUnprivilegedGroup);
         ASSERT_EQ(modeOf(talvo), 0775);
       },
       kUnprivilegedGroup},
      // Group 0 with a member besides root, seen in a group file of this process's own.
      {"root's group with another member",
       [&] {
         ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
         ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
         const std::string groups = at("/group");
         writeFile(groups, "root:x:0:nobody\n" + readFile("/etc/group"));
         ASSERT_EQ(::mount(groups.c_str(), "/etc/group", nullptr, MS_BIND, nullptr), 0);
         makeFolders(fs::path(talvo).parent_path());
         ASSERT_EQ(tarniCreateDirectory(talvo), tarnOK);
         ASSERT_EQ(modeOf(talvo), 0775);
       },
       0},
      // A member whom only the shadow group file names may take the group on without a password.
      {"a group that only the shadow group file fills",
       [&] {
         addAccountLine("/etc/group", "planted:x:4242:", at("/account/group"));
         addAccountLine("/etc/gshadow", "planted:!::nobody", at("/account/gshadow"), 0640);
         makeTalvoFolder(02775, kPlanted);
       },
       kPlanted},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    setUp();
    fs::remove_all(talvo);
    ChildProcess host([&] {
      place.make();
      plantAs(place.plantersGroup);
      EXPECT_EQ(tarniSetDBMod(talvo + "/mode.db"), -1);
      EXPECT_EQ(tarniSetDBMod(talvo + "/root's mode.db"), -1);
      EXPECT_FALSE(tarniCopyDatabaseFile(database_, talvo + "/copy.db"));
      EXPECT_FALSE(tarniCopyDatabaseFile(database_, talvo + "/root's copy.db"));
      EXPECT_FALSE(tarniCopyDatabaseFile(talvo + "/copy.db", at("/out/copied.db")));
      EXPECT_FALSE(exists(at("/out/copied.db")));
      EXPECT_EQ(tarniSetDbAccess(talvo + "/Vendor", "secret", true), tarnOK);
      TarnSession* session = nullptr;
      EXPECT_NE(pcdOpenSession(&session, false), tarnOK);
      EXPECT_EQ(session, nullptr);
      expectClosedUntouched();
    });
    EXPECT_TRUE(host.succeeded());
  }
}

// Root takes a folder of the unprivileged user's over. The folder becomes root's, and what that
// user left in it stays theirs: their links lead nowhere, and a file with a second name that they
// may have made is neither given a mode or an owner nor written through, also once the folder is
// root's. A plain file of one name is taken over with the folder.
TEST_F(OtherUsersPlaceTest, AFolderTakenOverLeavesWhatTheOtherUserLeftInItTheirs) {
  TALVO_SKIP_UNLESS_ROOT();
  const auto expectTakenOver = [](const std::string& path, mode_t mode) {
    EXPECT_EQ(ownerOf(path), 0u);
    EXPECT_EQ(groupOf(path), kAdminGroup);
    EXPECT_EQ(modeOf(path), mode);
  };
  // The second call meets a folder of root's.
  const auto takeOver = [this, &expectTakenOver](const char* name) {
    for (int call = 0; call < 2; ++call) EXPECT_EQ(tarniSetDbAccess(place_, name, false), tarnOK);
    expectTakenOver(place_, 0755);
  };
  const auto expectNothingThrough = [this](const std::string& name) {
    EXPECT_EQ(tarniSetDBMod(in(name)), -1);
    EXPECT_FALSE(tarniCopyDatabaseFile(database_, in(name)));
    EXPECT_EQ(tarniCopyFileWithProgress(database_, in(name), nullptr), tarniCopyFailed);
  };

  {
    SCOPED_TRACE("links to a file of root's");
    setUp();
    ASSERT_TRUE(asUnprivileged([&] {
      fs::create_symlink(secret_, in("x.db"));
      fs::create_symlink(secret_, in("y.db"));
      fs::create_symlink(closed_, in("folder"));
    }));
    takeOver("x.db");
    EXPECT_EQ(ownerOf(in("x.db")), kUnprivilegedUser);
    expectNothingThrough("x.db");
    expectNothingThrough("y.db");
    expectNothingThrough("folder/secret");
    // Nor do the folder functions make anything in the folder that it leads to, nor does a store
    // open a file there or set its access.
    EXPECT_EQ(tarniCreatePath(in("folder/made/deeper")), tarnIOError);
    EXPECT_EQ(tarniCreateDirectory(in("folder/made")), tarnIOError);
    EXPECT_NE(TarniDataStore(in("folder"), "secret", nullptr, false, false, schemaTypePcd, false,
                             kReadWrite)
                  .status,
              tarnOK);
    expectClosedUntouched();
  }

  struct SecondName {
    const char* name;
    std::string folder;
    mode_t folderMode;
    mode_t mode;
    uid_t owner;
    gid_t group;
  };
  const SecondName secondNames[] = {
      {"of their own file in another folder of theirs", at("/elsewhere"), 0755, 0600,
       kUnprivilegedUser, kUnprivilegedGroup},
      // The system lets anybody link a file that they may read and write.
      {"of root's file that others may write", at("/shared"), 01777, 0666, 0, kAdminGroup},
  };
  for (const SecondName& row : secondNames) {
    SCOPED_TRACE(row.name);
    setUp();
    const std::string file = row.folder + "/file.db";
    fs::remove_all(row.folder);
    makeFolders(row.folder, row.folderMode);
    writeFile(file, "the first name's", row.mode);
    ASSERT_EQ(::chown(file.c_str(), row.owner, row.group), 0);
    if (row.owner != 0) giveToUnprivileged(row.folder);
    ASSERT_TRUE(asUnprivileged([&] { fs::create_hard_link(file, in("x.db")); }));
    takeOver("x.db");
    expectNothingThrough("x.db");
    // Nor does a store's own access setting, whether or not SQLite makes anything of the file.
    {
      const TarniDataStore store(place_, "x.db", nullptr, false, false, schemaTypePcd, false,
                                 kReadWrite);
    }
    EXPECT_EQ(readFile(file), "the first name's");
    EXPECT_EQ(modeOf(file), row.mode);
    EXPECT_EQ(ownerOf(file), row.owner);
    EXPECT_EQ(groupOf(file), row.group);
  }

  {
    SCOPED_TRACE("a plain file of one name");
    setUp();
    ASSERT_TRUE(asUnprivileged([&] { writeFile(in("plain.db"), "theirs", 0600); }));
    takeOver("plain.db");
    expectTakenOver(in("plain.db"), 0644);
  }
}

// Another user may name a file that only they may write in a place that root opens a store in, and
// keep a name of it where it is theirs alone: root's store writes nothing into it, whether or not
// that place has been taken over since, and only reads it. Their own store is theirs to write.
TEST_F(OtherUsersPlaceTest, AStoreWritesIntoNoSecondNameOfAnotherUsersFile) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string elsewhere = at("/elsewhere");
  const std::string first = elsewhere + "/pcd.db";
  const auto open = [this](int flags) {
    return TarniDataStore(place_, "pcd.db", gPcdSchemas, false, true, schemaTypePcd, true, flags)
        .status;
  };
  for (const bool takenOver : {false, true}) {
    SCOPED_TRACE(takenOver ? "in a folder taken over" : "in their folder");
    setUp();
    fs::remove_all(elsewhere);
    makeFolders(elsewhere);
    giveToUnprivileged(elsewhere);
    ASSERT_TRUE(asUnprivileged([&] {
      ASSERT_EQ(TarniDataStore(elsewhere, "pcd.db", gPcdSchemas, false, true, schemaTypePcd, true,
                               kReadWrite)
                    .status,
                tarnOK);
      fs::create_hard_link(first, in("pcd.db"));
      if (!takenOver) {
        EXPECT_EQ(open(kReadWrite), tarnOK);
      }
    }));
    if (takenOver) {
      for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(tarniSetDbAccess(place_, "pcd.db", false), tarnOK);
      }
      ASSERT_EQ(ownerOf(place_), 0u);
    }
    const std::string before = readFile(first);
    {
      TarniDataStore store(place_, "pcd.db", gPcdSchemas, false, true, schemaTypePcd, true,
                           kReadWrite);
      EXPECT_EQ(store.status, tarnPermission);
      if (store.status == tarnOK) {
        (void)store.queryNR("INSERT INTO domain_data VALUES ('d', 's', 'k', 'root''s')");
        (void)store.commit();
      }
    }
    EXPECT_EQ(open(SQLITE_OPEN_READONLY), tarnOK);
    EXPECT_TRUE(readFile(first) == before) << "written through";
    EXPECT_EQ(ownerOf(first), kUnprivilegedUser);
  }
  // A file that everybody may write is everybody's to name: a shared store stays open to all.
  ASSERT_EQ(::chmod(first.c_str(), 0666), 0);
  EXPECT_EQ(open(kReadWrite), tarnOK);
}

// A second name of a file in a place that another user may change may be theirs, made for a file
// that others use too: root writes nothing through it, and gives it no mode and no owner.
TEST_F(OtherUsersPlaceTest, AHardLinkInAPlaceOfOthersIsNeitherWrittenNorGivenAMode) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string shared = at("/shared");
  const std::string cache = shared + "/cache.db";
  const auto expectCacheUntouched = [&] {
    EXPECT_EQ(readFile(cache), "everybody's cache");
    EXPECT_EQ(modeOf(cache), 0666);
    EXPECT_EQ(ownerOf(cache), 0u);
    EXPECT_EQ(groupOf(cache), kAdminGroup);
  };
  struct Row {
    const char* name;
    std::string link;
    std::function<void(const std::string&)> call;
  };
  const Row rows[] = {
      {"access", in("cache.db"),
       [](const std::string& link) {
         EXPECT_EQ(tarniSetDbAccess(fs::path(link).parent_path(), "cache.db", false), tarnOK);
       }},
      {"mode", in("mode.db"), [](const std::string& link) { EXPECT_EQ(tarniSetDBMod(link), -1); }},
      {"copy", in("copy.db"),
       [&](const std::string& link) { EXPECT_FALSE(tarniCopyDatabaseFile(database_, link)); }},
      {"copy with progress", in("progress.db"),
       [&](const std::string& link) {
         EXPECT_EQ(tarniCopyFileWithProgress(database_, link, [](double) { return 0; }),
                   tarniCopyFailed);
       }},
      {"in the sticky folder itself", shared + "/mode.db",
       [](const std::string& link) { EXPECT_EQ(tarniSetDBMod(link), -1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    setUp();
    fs::remove_all(shared);
    makeFolders(shared, 01777);
    writeFile(cache, "everybody's cache", 0666);
    ASSERT_EQ(::chown(cache.c_str(), 0, kAdminGroup), 0);
    ASSERT_TRUE(asUnprivileged([&] { fs::create_hard_link(cache, row.link); }));
    row.call(row.link);
    expectCacheUntouched();
  }
}

// The unprivileged user exchanges a root-only folder of theirs, which holds a file, with the
// folder that root has just made.
TEST_F(OtherUsersPlaceTest, ANewFolderGetsItsModeAndNoFolderSwappedInDoes) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr int kRounds = 100000;
  setUp();
  const std::string made = in("made");
  const std::string victim = in("victim");
  makeFolders(victim, 0700);
  writeFile(victim + "/file", "root's");
  const int victimHeld = ::open(victim.c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(victimHeld, 0);

  ASSERT_EQ(tarniCreateDirectory(made), tarnOK);
  EXPECT_EQ(modeOf(made), 0775);
  fs::remove(made);

  Gate stop;
  ChildProcess swapper([&] {
    becomeUnprivileged();
    while (!stop.isOpen()) {
      (void)::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, victim.c_str(), RENAME_EXCHANGE);
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    EXPECT_EQ(tarniCreateDirectory(made), tarnOK);
    // The victim holds a file, so only the folder made goes, wherever it is.
    (void)::rmdir(made.c_str());
    (void)::rmdir(victim.c_str());
  }
  stop.open();
  EXPECT_TRUE(swapper.succeeded());
  struct stat found {};
  ASSERT_EQ(::fstat(victimHeld, &found), 0);
  EXPECT_EQ(found.st_mode & 07777, 0700u);
  ::close(victimHeld);
}

// While the unprivileged user swaps a folder of theirs for a link to root's, root's listing shows
// nothing of root's folder.
TEST_F(OtherUsersPlaceTest, AListingStaysInTheFoldersThatItFirstReached) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr int kRounds = 5000;
  setUp();
  ASSERT_TRUE(asUnprivileged([&] {
    makeFolders(in("Sub"));
    writeFile(in("Sub/theirs"), "theirs");
    fs::create_symlink(closed_, in("Other"));
  }));

  Swapper swapper(in("Sub"), in("Other"));
  int listedTheirs = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::string> files;
    EXPECT_TRUE(tarniFolderGetFiles(place_, files, false));
    for (const std::string& file : files) {
      EXPECT_EQ(file.find("secret"), std::string::npos) << file;
      if (file == in("Sub/theirs") || file == in("Other/theirs")) ++listedTheirs;
    }
  }
  EXPECT_TRUE(swapper.stop());
  EXPECT_GT(listedTheirs, 0);
}

// Where the product root is the unprivileged user's, a backup folder swapped for a link to a
// folder of root's gets neither the backup nor a temporary file.
TEST_F(OtherUsersPlaceTest, ABackupStaysInItsFolderWhateverTheFolderBecomes) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr int kRounds = 1000;
  setUp();
  const std::string talvo = inTalvoFolder();
  makeFolders(talvo);
  // A file that the unprivileged user may swap about is backed up only with our own schema.
  TarnSession* made = nullptr;
  ASSERT_EQ(tarnOpenSession(&made, /*readOnly=*/false), tarnOK);
  ASSERT_EQ(pcdCloseSession(made), tarnOK);
  ASSERT_EQ(::chown(talvo.c_str(), kUnprivilegedUser, kUnprivilegedGroup), 0);
  ASSERT_TRUE(asUnprivileged([&] {
    makeFolders(talvo + "/backup");
    fs::create_symlink(closed_, talvo + "/Other");
  }));

  Swapper swapper(talvo + "/backup", talvo + "/Other");
  int backedUp = 0;
  for (int round = 0; round < kRounds; ++round) {
    if (tarnBackup() == tarnOK) ++backedUp;
  }
  EXPECT_TRUE(swapper.stop());
  EXPECT_GT(backedUp, 0);
  expectClosedUntouched();
  const std::string backup = fs::is_symlink(talvo + "/backup") ? "/Other" : "/backup";
  EXPECT_THAT(namesIn(talvo + backup), ElementsAre("tarn.db"));
}

// Without /proc no file can be named through its folder's descriptor. Names then serve where no
// other user could swap a folder on the way, and nowhere else.
TEST_F(OtherUsersPlaceTest, WithoutProcAStoreOpensOnlyWhereNobodyElseCanSwapItsFolder) {
  TALVO_SKIP_UNLESS_ROOT();
  setUp();
  ASSERT_TRUE(asUnprivileged([&] { fs::create_directory(in("Store")); }));
  const std::string ours = at("/ours");
  makeFolders(ours);
  ChildProcess host([&] {
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(::mount("none", "/proc", "tmpfs", 0, nullptr), 0);
    const TarniDataStore theirs(in("Store"), "payload.db", nullptr, false, true, schemaTypePcd,
                                false, kReadWrite);
    EXPECT_EQ(theirs.status, tarnPermission);
    const TarniDataStore store(ours, "payload.db", nullptr, false, false, schemaTypePcd, false,
                               kReadWrite);
    EXPECT_EQ(store.status, tarnOK);
    EXPECT_EQ(modeOf(ours + "/payload.db"), 0644);
    fs::permissions(ours + "/payload.db", fs::perms::owner_read);
    EXPECT_EQ(tarniSetDBMod(ours + "/payload.db"), 0);
    EXPECT_EQ(modeOf(ours + "/payload.db"), 0644);
  });
  EXPECT_TRUE(host.succeeded());
  EXPECT_THAT(namesIn(in("Store")), ElementsAre());
}

// Where no other user can change a thing, links are followed and modes and owners set as ever;
// so they are in a place of the caller's own when it is not root.
TEST_F(OtherUsersPlaceTest, OurOwnPlacesKeepTheirLinksModesAndOwners) {
  TALVO_SKIP_UNLESS_ROOT();
  const auto inOwnPlace = [this](const std::string& folder, bool root) {
    const std::string real = folder + "/real";
    const std::string file = real + "/tarn.db";
    makeFolders(real, 0700);
    writeFile(file, "old", 0600);
    // A store creates no file in a folder that is a link.
    writeFile(real + "/payload.db", "", 0600);
    fs::create_symlink(real, folder + "/folder-link");
    fs::create_symlink(file, folder + "/file-link");
    const gid_t group = root ? kAdminGroup : kUnprivilegedGroup;

    EXPECT_TRUE(tarniCopyDatabaseFile(database_, folder + "/file-link"));
    EXPECT_EQ(readFile(file), "the database");
    EXPECT_EQ(modeOf(file), 0644);
    EXPECT_TRUE(tarniCopyDatabaseFile(folder + "/file-link", folder + "/folder-link/new.db"));
    EXPECT_EQ(readFile(real + "/new.db"), "the database");
    EXPECT_EQ(modeOf(real + "/new.db"), 0644);
    EXPECT_EQ(tarniCopyFileWithProgress(database_, folder + "/folder-link/gone.db",
                                        [](double) { return 1; }),
              tarniCopyCancelled);
    EXPECT_FALSE(exists(real + "/gone.db"));

    fs::permissions(file, fs::perms::owner_read);
    EXPECT_EQ(tarniSetDBMod(folder + "/file-link"), 0);
    EXPECT_EQ(modeOf(file), 0644);
    // A second name is as good as the first where only we could have made it.
    fs::create_hard_link(file, real + "/second.db");
    fs::permissions(file, fs::perms::owner_read);
    EXPECT_EQ(tarniSetDBMod(real + "/second.db"), 0);
    EXPECT_EQ(modeOf(file), 0644);
    EXPECT_TRUE(tarniCopyDatabaseFile(database_, real + "/second.db"));
    std::vector<std::string> files;
    EXPECT_TRUE(tarniFolderGetFiles(folder + "/folder-link", files, false));
    EXPECT_THAT(files, testing::Contains(folder + "/folder-link/second.db"));
    fs::remove(real + "/second.db");

    EXPECT_EQ(tarniSetDbAccess(folder + "/folder-link", "tarn.db", true), tarnOK);
    EXPECT_EQ(modeOf(real), 01777);
    EXPECT_EQ(modeOf(file), 0666);
    EXPECT_EQ(groupOf(real), group);
    EXPECT_EQ(groupOf(file), group);

    const TarniDataStore store(folder + "/folder-link", "payload.db", nullptr, false, false,
                               schemaTypePcd, false, kReadWrite);
    EXPECT_EQ(store.status, tarnOK);
    EXPECT_EQ(modeOf(real), 0755);
    EXPECT_EQ(modeOf(real + "/payload.db"), 0644);
    EXPECT_EQ(ownerOf(real + "/payload.db"), ::geteuid());
    if (root) {
      EXPECT_EQ(groupOf(real + "/payload.db"), kAdminGroup);
    }
  };

  inOwnPlace(at("/ours"), true);
  setUp();
  EXPECT_TRUE(asUnprivileged([&] { inOwnPlace(place_, false); }));
}

}  // namespace
}  // namespace talvo::test
