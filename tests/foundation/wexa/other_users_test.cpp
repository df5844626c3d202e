#include <fcntl.h>
#include <sys/file.h>
#include <sys/sem.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/foundation/wexa/log_fixture.h"
#include "tests/support/lock_waits.h"

namespace talvo::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

constexpr unsigned short kLock = 1;
// Longer than the moment that a host may take after its bound, so that the checks against that
// moment tell one wait of a record from two.
constexpr auto kBound = 1s;
static_assert(kBound > kMomentAfterTheBound);
// What a record that waits for nothing takes at most: less than the least that a record waits in
// vain, the end of its wait but for the share kept for the takers' turn, with room for a loaded
// machine.
constexpr auto kAtOnce = std::chrono::milliseconds(kBound) * 3 / 4;

// What another user can do to a log's lock, which everybody may change.
enum class Hold { setToZero, takeAndStay };

class LogLockOfOtherUsersTest : public LogTest, public testing::WithParamInterface<Hold> {
 protected:
  // Keeps the lock of `set` as another user until `letGo` opens. A lock that was taken comes back
  // as that user's process ends.
  static void keepAsAnotherUser(int set, Gate& holding, const Gate& letGo) {
    EXPECT_TRUE(asUnprivileged([&] {
      sembuf take = {kLock, -1, SEM_UNDO};
      const bool zero = GetParam() == Hold::setToZero;
      ASSERT_EQ(zero ? ::semctl(set, kLock, SETVAL, 0) : ::semop(set, &take, 1), 0);
      holding.open();
      letGo.wait();
      if (zero) {
        EXPECT_EQ(::semctl(set, kLock, SETVAL, 1), 0);
      }
    }));
  }

  ShortLockWaits waits{kBound};
};

TEST_P(LogLockOfOtherUsersTest, CostsOneBoundAndThenNoRecordsOnceItIsFree) {
  OpenLog log(path);
  Gate holding;
  Gate letGo;
  std::jthread other([&] { keepAsAnotherUser(setOf(path), holding, letGo); });
  holding.wait();

  const auto first = timeOf([&] { log.logger.info("dropped"); });
  EXPECT_GE(first, waits.bound());
  EXPECT_LT(first, waits.bound() + kMomentAfterTheBound);
  EXPECT_LT(timeOf([&] { log.logger.info("dropped at once"); }), kAtOnce);
  EXPECT_EQ(readFile(path), "");

  letGo.open();
  other.join();
  log.logger.info("written");
  log.logger.info("and the next");
  EXPECT_THAT(messagesIn(path), ElementsAre("written", "and the next"));
}

INSTANTIATE_TEST_SUITE_P(Ways, LogLockOfOtherUsersTest,
                         testing::Values(Hold::setToZero, Hold::takeAndStay));

// Whatever another user writes into either semaphore of a log's lock and leaves there, the next
// record waits one bound at most and is written, and then all is as before.
class LeftInALogLockTest : public LogTest,
                           public testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(LeftInALogLockTest, CostsTheNextRecordOneBoundAtMostAndLaterOnesNothing) {
  TALVO_SKIP_UNLESS_ROOT();
  const ShortLockWaits waits(kBound);
  const auto [number, value] = GetParam();
  OpenLog log(path);
  const int set = setOf(path);
  EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(::semctl(set, number, SETVAL, value), 0); }));

  EXPECT_LT(timeOf([&] { log.logger.info("first"); }), waits.bound() + kMomentAfterTheBound);
  EXPECT_LT(timeOf([&] { log.logger.info("next"); }), kAtOnce);
  EXPECT_TRUE(ChildProcess([&] {
                OpenLog later(path, "later");
                EXPECT_LT(timeOf([&] { later.logger.info("later"); }), kAtOnce);
              }).succeeded());

  Occupancy inside;
  EXPECT_TRUE(inProcesses(2, [&](int) {
    wexa::BinaryLock own;
    ASSERT_TRUE(own.create(path, kLockProject));
    for (int round = 0; round < 200; ++round) {
      ASSERT_TRUE(own.wait());
      ASSERT_EQ(inside.enter(), 1);
      inside.leave();
      ASSERT_TRUE(own.release());
    }
  }));
  // With the count of users written over, the last of those two may have removed the set, and the
  // host joins a new one.
  log.logger.info("last");
  EXPECT_THAT(messagesIn(path), ElementsAre("first", "next", "later", "last"));
  EXPECT_EQ(::semctl(setOf(path), kLock, GETVAL), 1);
}

INSTANTIATE_TEST_SUITE_P(EachSemaphoreAndValue, LeftInALogLockTest,
                         testing::Combine(testing::Values(0, 1),
                                          testing::Values(0, 2, 32766, 32767)));

// Written into under one hold, the lock is left with an undo entry that matches no hold. As its
// process ends, the lock seems left at 0 by it, while another holds it: that holder is still
// waited for, and not passed.
TEST_F(LogTest, AHolderIsWaitedForWhenAnEarlierHoldWasWrittenInto) {
  TALVO_SKIP_UNLESS_ROOT();
  const ShortLockWaits waits(2s);
  writeFile(path, "");
  Gate aHolds, written, aGaveBack, aEnd;
  ChildProcess a([&] {
    wexa::BinaryLock lock;
    ASSERT_TRUE(lock.create(path, kLockProject) && lock.wait());
    aHolds.open();
    written.wait();
    EXPECT_TRUE(lock.release());
    aGaveBack.open();
    aEnd.wait();
    // Without leaving the set, as a killed host would.
    ::_exit(testing::Test::HasFailure() ? 1 : 0);
  });
  aHolds.wait();
  const int set = setOf(path);
  EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(::semctl(set, kLock, SETVAL, 0), 0); }));
  written.open();
  aGaveBack.wait();
  Gate bHolds, bLetGo;
  ChildProcess b([&] {
    wexa::BinaryLock lock;
    ASSERT_TRUE(lock.create(path, kLockProject) && lock.wait());
    bHolds.open();
    bLetGo.wait();
    EXPECT_TRUE(lock.release());
  });
  bHolds.wait();
  const pid_t aId = a.id();
  aEnd.open();
  EXPECT_TRUE(a.succeeded());
  ASSERT_EQ(::semctl(set, kLock, GETPID), aId);

  constexpr auto kHold = 300ms;
  wexa::BinaryLock lock;
  ASSERT_TRUE(lock.create(path, kLockProject));
  const auto start = std::chrono::steady_clock::now();
  const std::jthread letGo([&] {
    std::this_thread::sleep_for(kHold);
    bLetGo.open();
  });
  EXPECT_TRUE(lock.wait());
  EXPECT_GE(std::chrono::steady_clock::now() - start, kHold);
  EXPECT_TRUE(lock.release());
  EXPECT_TRUE(b.succeeded());
}

// Freed by another user under a hold, the lock is not given back a second time, and the holder's
// end frees nobody else's hold.
TEST_F(LogTest, AGiveBackAfterAnotherUserFreedTheLockAddsNothing) {
  TALVO_SKIP_UNLESS_ROOT();
  writeFile(path, "");
  Gate holds, written, released, end;
  ChildProcess holder([&] {
    wexa::BinaryLock lock;
    ASSERT_TRUE(lock.create(path, kLockProject) && lock.wait());
    holds.open();
    written.wait();
    EXPECT_FALSE(lock.release());
    released.open();
    end.wait();
    // Without leaving the set, as a killed host would.
    ::_exit(testing::Test::HasFailure() ? 1 : 0);
  });
  holds.wait();
  const int set = setOf(path);
  EXPECT_TRUE(asUnprivileged([&] {
    sembuf free = {kLock, +1, 0};
    EXPECT_EQ(::semop(set, &free, 1), 0);
  }));
  written.open();
  released.wait();
  EXPECT_EQ(::semctl(set, kLock, GETVAL), 1);

  wexa::BinaryLock lock;
  wexa::BinaryLock other;
  ASSERT_TRUE(lock.create(path, kLockProject) && other.create(path, kLockProject));
  ASSERT_TRUE(lock.wait());
  end.open();
  EXPECT_TRUE(holder.succeeded());
  EXPECT_FALSE(other.signal());
  EXPECT_TRUE(lock.release());
  EXPECT_EQ(::semctl(set, kLock, GETVAL), 1);
}

// What another user does once to a log's lock before it goes. Whatever that is, no record of the
// root hosts that log side by side is dropped once that user has gone, nor any at all where it
// stays for less than a wait; the first record of each host waits one bound at most, and the later
// ones nothing.
struct Leaving {
  const char* name;
  // Done as the unprivileged user on the lock's key, before the hosts register or while they are
  // registered, and then the user stays for `stay` bounds before it ends.
  enum { before, during } when;
  int semaphores;  // of a set made under the key; 0 for none
  bool setToZero;
  double stay;

  friend void PrintTo(const Leaving& leaving, std::ostream* out) { *out << leaving.name; }
};

class LeftByAnotherUserTest : public LogTest, public testing::WithParamInterface<Leaving> {
 protected:
  static constexpr int kHosts = 3;
  static constexpr int kRecordsAfter = 300;

  void act(key_t key, int set, Gate& done) const {
    const Leaving& leaving = GetParam();
    const auto stay =
        std::chrono::duration_cast<std::chrono::milliseconds>(waits.bound() * leaving.stay);
    EXPECT_TRUE(asUnprivileged([&] {
      if (leaving.semaphores > 0) {
        const int made = ::semget(key, leaving.semaphores, IPC_CREAT | IPC_EXCL | 0666);
        ASSERT_NE(made, -1);
        // Used once, so that it passes for a set that its creator has readied.
        sembuf touch = {static_cast<unsigned short>(leaving.semaphores - 1), +1, 0};
        ASSERT_EQ(::semop(made, &touch, 1), 0);
      }
      if (leaving.setToZero) {
        ASSERT_EQ(::semctl(set, kLock, SETVAL, 0), 0);
      }
      done.open();
      std::this_thread::sleep_for(stay);
    }));
  }

  // Logs until `ended` opens and then kRecordsAfter records more, and notes how many came before.
  void logAsHost(int number, Occupancy& registered, const Gate& done, const Gate& ended) const {
    std::optional<OpenLog> log;
    if (GetParam().when == Leaving::during) log.emplace(path, "host");
    registered.enter();
    done.wait();
    if (!log) log.emplace(path, "host");
    int before = 0;
    for (bool first = true; first || !ended.isOpen(); first = false) {
      const std::string record = std::to_string(number) + " before " + std::to_string(before++);
      const auto took = timeOf([&] { log->logger.info("%s", record.c_str()); });
      EXPECT_LT(took, first ? waits.bound() + kMomentAfterTheBound : kAtOnce) << record;
    }
    for (int after = 0; after < kRecordsAfter; ++after) {
      const std::string record = std::to_string(number) + " after " + std::to_string(after);
      EXPECT_LT(timeOf([&] { log->logger.info("%s", record.c_str()); }), kAtOnce) << record;
    }
    writeFile(triedBy(number), std::to_string(before));
  }

  std::string triedBy(int number) const { return folder + "/before." + std::to_string(number); }

  ShortLockWaits waits{kBound};
};

TEST_P(LeftByAnotherUserTest, DropsNoRecordAndCostsOneBoundAtMost) {
  TALVO_SKIP_UNLESS_ROOT();
  const Leaving& leaving = GetParam();
  writeFile(path, "");
  const key_t key = ::ftok(path.c_str(), kLockProject);
  Occupancy registered;
  Gate done;
  Gate ended;
  std::jthread hosts([&] {
    EXPECT_TRUE(
        inProcesses(kHosts, [&](int number) { logAsHost(number, registered, done, ended); }));
  });
  if (leaving.when == Leaving::during) {
    while (registered.most() < kHosts) std::this_thread::sleep_for(1ms);
  }
  std::jthread other([&] { act(key, setOf(path), done); });
  other.join();
  ended.open();
  hosts.join();
  EXPECT_TRUE(ChildProcess([&] {
                OpenLog later(path, "later");
                EXPECT_LT(timeOf([&] { later.logger.info("later"); }), kAtOnce);
              }).succeeded());

  const std::vector<std::string> messages = messagesIn(path);
  EXPECT_EQ(messages.back(), "later");
  for (int number = 0; number < kHosts; ++number) {
    const std::string host = std::to_string(number) + " ";
    std::vector<std::string> written;
    std::vector<std::string> sent;
    for (const std::string& message : messages) {
      if (message.starts_with(host + "after") || (leaving.stay < 1 && message.starts_with(host))) {
        written.push_back(message);
      }
    }
    const int before = leaving.stay < 1 ? std::stoi(readFile(triedBy(number))) : 0;
    for (int record = 0; record < before; ++record) {
      sent.push_back(host + "before " + std::to_string(record));
    }
    for (int record = 0; record < kRecordsAfter; ++record) {
      sent.push_back(host + "after " + std::to_string(record));
    }
    EXPECT_EQ(written, sent) << "host " << number;
  }
  if (const int set = setOf(path); set != -1) ::semctl(set, 0, IPC_RMID);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LeftByAnotherUserTest,
    testing::Values(Leaving{"SetOfOne", Leaving::before, 1, false, 0},
                    Leaving{"SetOfThree", Leaving::before, 3, false, 0},
                    Leaving{"ZeroByAWriterThatStaysAMoment", Leaving::during, 0, true, 0.5},
                    Leaving{"ZeroByAWriterThatOutstaysAWait", Leaving::during, 0, true, 1.5}),
    [](const testing::TestParamInfo<Leaving>& info) { return std::string(info.param.name); });

// Without a lock that keeps the other writers out, a log is not emptied, which would lose what
// they append to it meanwhile: it grows on past the size of a rotation.
TEST_F(LogTest, ALogWithoutAUsableLockIsNotRotated) {
  TALVO_SKIP_UNLESS_ROOT();
  writeFile(path, std::string(kRotationSize - 1, 'x') + '\n', 0666);
  const key_t key = ::ftok(path.c_str(), kLockProject);
  EXPECT_TRUE(asUnprivileged([&] {
    const int made = ::semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
    ASSERT_NE(made, -1);
    sembuf touch = {0, +1, 0};
    ASSERT_EQ(::semop(made, &touch, 1), 0);
  }));
  {
    OpenLog log(path);
    log.logger.info("written");
    log.letHoursPass();
  }
  EXPECT_THAT(namesIn(folder), ElementsAre("test.log"));
  EXPECT_GE(std::filesystem::file_size(path), kRotationSize);
  const std::vector<std::string> messages = messagesIn(path);
  EXPECT_THAT(std::vector(messages.end() - 2, messages.end()), ElementsAre("written", "later"));
  ::semctl(::semget(key, 0, 0), 0, IPC_RMID);
}

// A writer that stays at the lock it left at 0 for longer than a wait costs records while it stays,
// and nothing once it has ended: the records that only try the lock then take it.
TEST_F(LogTest, ALockLeftAtZeroIsTakenAtOnceWhenItsWriterEndsAfterAWait) {
  TALVO_SKIP_UNLESS_ROOT();
  const ShortLockWaits waits(kBound);
  OpenLog log(path);
  const int set = setOf(path);
  Gate left;
  Gate end;
  std::jthread other([&] {
    EXPECT_TRUE(asUnprivileged([&] {
      ASSERT_EQ(::semctl(set, kLock, SETVAL, 0), 0);
      left.open();
      end.wait();
    }));
  });
  left.wait();
  const auto first = timeOf([&] { log.logger.info("dropped"); });
  EXPECT_GE(first, waits.bound());
  EXPECT_LT(first, waits.bound() + kMomentAfterTheBound);
  EXPECT_LT(timeOf([&] { log.logger.info("dropped at once"); }), kAtOnce);
  end.open();
  other.join();

  EXPECT_LT(timeOf([&] { log.logger.info("after"); }), kAtOnce);
  EXPECT_TRUE(ChildProcess([&] {
                OpenLog later(path, "later");
                EXPECT_LT(timeOf([&] { later.logger.info("later"); }), kAtOnce);
              }).succeeded());
  EXPECT_THAT(messagesIn(path), ElementsAre("after", "later"));
}

// Another user leaves the log's lock at 0 and goes, and keeps the log's flock, on which the takers
// of such a lock take turns, from a process of its own. The first record waits one bound and is
// dropped, those after it only try while the flock is kept, and once it is let go records are
// written again.
TEST_F(LogTest, AFlockThatAnotherUserKeepsCostsOneBoundAndThenATryARecord) {
  TALVO_SKIP_UNLESS_ROOT();
  const ShortLockWaits waits(kBound);
  OpenLog log(path);
  const int set = setOf(path);
  Gate kept;
  Gate letGo;
  std::jthread other([&] {
    EXPECT_TRUE(asUnprivileged([&] {
      ASSERT_TRUE(ChildProcess([&] { ASSERT_EQ(::semctl(set, kLock, SETVAL, 0), 0); }).succeeded());
      const int file = ::open(path.c_str(), O_RDONLY);
      ASSERT_NE(file, -1);
      ASSERT_EQ(::flock(file, LOCK_EX), 0);
      kept.open();
      letGo.wait();
      ::close(file);
    }));
  });
  kept.wait();
  // Two bounds were the fault, for each record.
  EXPECT_LT(timeOf([&] { log.logger.info("dropped"); }), waits.bound() + kMomentAfterTheBound);
  for (int record = 0; record < 3; ++record) {
    EXPECT_LT(timeOf([&] { log.logger.info("only tried"); }), kAtOnce) << record;
  }
  letGo.open();
  other.join();

  EXPECT_LT(timeOf([&] { log.logger.info("written"); }), kAtOnce);
  EXPECT_TRUE(ChildProcess([&] {
                OpenLog later(path, "later");
                EXPECT_LT(timeOf([&] { later.logger.info("later"); }), kAtOnce);
              }).succeeded());
  EXPECT_THAT(messagesIn(path), ElementsAre("written", "later"));
}

// What becomes of a log's name after its hosts have joined its lock.
enum class Name { kept, removed, renamed, replaced };

class ALockLeftAtZeroTest : public LogTest, public testing::WithParamInterface<Name> {
 protected:
  // The file's other name, which keeps it while `path` names something else.
  const std::string original = folder + "/original.log";

  void change() const {
    switch (GetParam()) {
      case Name::kept:
        break;
      case Name::removed:
        ASSERT_EQ(::unlink(path.c_str()), 0);
        break;
      case Name::renamed:
        ASSERT_EQ(::rename(path.c_str(), (path + ".old").c_str()), 0);
        break;
      case Name::replaced:
        writeFile(folder + "/new.log", "");
        ASSERT_EQ(::rename((folder + "/new.log").c_str(), path.c_str()), 0);
        break;
    }
  }

  void restore() const {
    ::unlink(path.c_str());
    ::unlink((path + ".old").c_str());
    ASSERT_EQ(::link(original.c_str(), path.c_str()), 0);
  }
};

// Of several hosts whose waits for a lock left at 0 end together, one takes it, and the others wait
// for it and are written, whatever has become of the log's name since they joined.
TEST_P(ALockLeftAtZeroTest, HasOneTakerAndTheOthersWaitForIt) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr int kHosts = 8;
  const ShortLockWaits waits(kBound);
  writeFile(path, "");
  ASSERT_EQ(::link(path.c_str(), original.c_str()), 0);
  wexa::BinaryLock keeper;
  ASSERT_TRUE(keeper.create(path, kLockProject));
  const int set = setOf(path);
  Occupancy inside;
  for (int round = 0; round < 8; ++round) {
    Occupancy joined;
    Gate go;
    const auto host = [&](int) {
      wexa::BinaryLock own;
      ASSERT_TRUE(own.create(path, kLockProject));
      joined.enter();
      go.wait();
      ASSERT_TRUE(waits.withinBound([&] { return own.wait(); }));
      inside.enter();
      std::this_thread::sleep_for(1ms);
      inside.leave();
      EXPECT_TRUE(own.release());
    };
    std::jthread hosts([&] { EXPECT_TRUE(inProcesses(kHosts, host)) << "round " << round; });
    for (const auto end = std::chrono::steady_clock::now() + 1min;
         joined.most() < kHosts && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(1ms);
    }
    change();
    EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(::semctl(set, kLock, SETVAL, 0), 0); }));
    go.open();
    hosts.join();
    EXPECT_EQ(::semctl(set, kLock, GETVAL), 1);
    restore();
  }
  EXPECT_EQ(inside.most(), 1);
}

std::string nameOf(const testing::TestParamInfo<Name>& info) {
  static constexpr const char* kNames[] = {"Kept", "Removed", "Renamed", "Replaced"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(WhatBecomesOfTheName, ALockLeftAtZeroTest,
                         testing::Values(Name::kept, Name::removed, Name::renamed, Name::replaced),
                         nameOf);

// Who made the set may remove it and make a new one that nobody has freed yet; joining that costs
// the bound too, and not the patience with a creator.
TEST_F(LogTest, ASetThatItsMakerMakesAgainCostsOneBound) {
  TALVO_SKIP_UNLESS_ROOT();
  const ShortLockWaits waits(kBound);
  writeFile(path, "");
  ::chmod(path.c_str(), 0666);
  ::chmod(folder.c_str(), 0777);
  const key_t key = ::ftok(path.c_str(), kLockProject);
  Gate made;
  Gate remade;
  Gate done;
  std::jthread other([&] {
    EXPECT_TRUE(asUnprivileged([&] {
      sembuf free = {kLock, +1, 0};
      const int set = ::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666);
      ASSERT_NE(set, -1);
      ASSERT_EQ(::semop(set, &free, 1), 0);
      made.open();
      remade.wait();
      ASSERT_EQ(::semctl(set, 0, IPC_RMID), 0);
      ASSERT_NE(::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666), -1);
      done.open();
    }));
  });
  made.wait();
  OpenLog log(path);
  remade.open();
  done.wait();
  const auto took = timeOf([&] { log.logger.info("first"); });
  EXPECT_LT(took, waits.bound() + kMomentAfterTheBound);
  other.join();
  if (const int set = setOf(path); set != -1) ::semctl(set, 0, IPC_RMID);
}

// Where another user may change a log's folder, or a folder on the way to it. Root's log lies in
// a folder of root's alone, and that user leads the way there with a link of their own.
struct Place {
  const char* name;
  mode_t mode;
  bool theirs;  // Whose the place is: that user's, or root's.
  bool linkIsTheirs;

  friend void PrintTo(const Place& place, std::ostream* out) { *out << place.name; }
};

class ALogsPlaceTest : public LogTest, public testing::WithParamInterface<Place> {
 protected:
  static constexpr std::uintmax_t kProbeSize = 11 << 20;

  ALogsPlaceTest() {
    makeFolders(place, GetParam().mode);
    if (GetParam().theirs) giveToUnprivileged(place);
    writeFile(secret + "/probe.log", std::string(kProbeSize, 'r'), 0600);
    ::chmod(secret.c_str(), 0700);
  }

  // Makes `logs` a link to root's folder, as the place's user or as root.
  void leadToRootsFolder() const {
    const auto link = [&] { ASSERT_EQ(::symlink(secret.c_str(), logs.c_str()), 0); };
    if (GetParam().linkIsTheirs) {
      EXPECT_TRUE(asUnprivileged(link));
    } else {
      link();
    }
  }

  // Root's folder holds its log as it was, and nothing else.
  void expectRootsLogAlone() const {
    EXPECT_THAT(namesIn(secret), ElementsAre("probe.log"));
    EXPECT_EQ(std::filesystem::file_size(secret + "/probe.log"), kProbeSize);
    EXPECT_EQ(modeOf(secret + "/probe.log"), 0600);
  }

  const std::string place = at("/place");
  const std::string logs = place + "/logs";
  const std::string secret = at("/secret");
};

TEST_P(ALogsPlaceTest, LeadsALogThroughNoLinkOfAnotherUsers) {
  TALVO_SKIP_UNLESS_ROOT();
  ::umask(022);
  leadToRootsFolder();
  wexa::LogTargetDefault target("probe");
  if (GetParam().linkIsTheirs) {
    EXPECT_FALSE(target.setLogFile("probe.log", logs.c_str()));
    EXPECT_FALSE(core.registerTarget(&target));
    wexa::BinaryLock lock;
    EXPECT_FALSE(lock.create(logs + "/probe.log", kLockProject));
    EXPECT_FALSE(wexa::copyContentOfFileToFile(logs + "/probe.log", folder + "/copy.log"));
    EXPECT_THAT(namesIn(folder), testing::IsEmpty());
    expectRootsLogAlone();
    return;
  }
  // Root's own link is followed, and the copy of a log that only root may read is only root's.
  ASSERT_TRUE(target.setLogFile("probe.log", logs.c_str()));
  ASSERT_TRUE(core.registerTarget(&target));
  wexa::Logger("probe").info("written");
  EXPECT_TRUE(core.unregisterTarget(&target));
  const auto names = namesIn(secret);
  ASSERT_THAT(names, ElementsAre(testing::StartsWith("probe "), "probe.log"));
  EXPECT_EQ(modeOf(secret + '/' + names[0]), 0600);
  EXPECT_EQ(std::filesystem::file_size(secret + '/' + names[0]), kProbeSize);
  EXPECT_THAT(messagesIn(secret + "/probe.log"), ElementsAre("written"));
}

// Root logs in a folder of the place's user, who then puts a link in its stead: the size check and
// the rotation keep to the file that root's log has open, and leave root's folder alone.
using ALinkPlacedLaterTest = ALogsPlaceTest;

TEST_P(ALinkPlacedLaterTest, LeadsNoRotationToRootsFolder) {
  TALVO_SKIP_UNLESS_ROOT();
  makeFolders(logs, 0777);
  giveToUnprivileged(logs);
  OpenLog log(logs + "/probe.log");
  log.logger.info("before");
  const std::string former = place + "/former";
  EXPECT_TRUE(asUnprivileged([&] { ASSERT_EQ(::rename(logs.c_str(), former.c_str()), 0); }));
  leadToRootsFolder();

  log.letHoursPass();
  EXPECT_FALSE(log.target.SegmentLogFile(false));
  EXPECT_FALSE(log.target.cleanFile());
  EXPECT_FALSE(log.target.renameLogFile());
  expectRootsLogAlone();
  EXPECT_THAT(messagesIn(former + "/probe.log"), ElementsAre("before", "later"));
}

constexpr Place kTheirFolder{"TheirFolder", 0755, true, true};
constexpr Place kAFolderForAll{"AFolderForAll", 01777, false, true};

std::string placeName(const testing::TestParamInfo<Place>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Ways, ALogsPlaceTest,
                         testing::Values(kTheirFolder, kAFolderForAll,
                                         Place{"RootsFolderWithRootsLink", 0755, false, false}),
                         placeName);
INSTANTIATE_TEST_SUITE_P(Ways, ALinkPlacedLaterTest, testing::Values(kTheirFolder, kAFolderForAll),
                         placeName);

}  // namespace
}  // namespace talvo::test
