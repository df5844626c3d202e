/*
 * Checks what a commit does to the files of the configuration folder: which name a payload is
 * written to, when its file is replaced, rewritten in place, deleted or copied to a mirror, and
 * what remains after a failure. A payload's file is named after its code and its LicensingCode
 * item, as in kAlpha.LE.xml. A commit answers 0 when everything was done and 12 when something
 * could not be, and the session keeps its values either way. Results are read from the files or
 * through a new Session, so they show what reached the disk.
 */
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "pcd/pcf/session.h"
#include "tests/pcd/pcf/master_store.h"

namespace talvo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

// Far more than the 10,000 bytes that dieWhileCommitting allows a file, so the limit strikes in
// the middle of the writing.
const std::string kLargeValue(100'000, 'n');

class PcfCommitTest : public MasterStore {
 protected:
  // The path of the mirror is an ordinary item of the payload, so a commit finds it among the
  // values that it writes.
  std::string installWithMirror(const std::string& mirror) const {
    return install(kAlpha, item("KestraConfigPath", mirror) + item("k", "old"));
  }

  // The system ends the committer at the moment when a file would pass 10,000 bytes.
  static void dieWhileCommitting() {
    const auto outcome = asUnprivileged([] {
      const rlimit noCore{};
      const rlimit smallFiles{.rlim_cur = 10'000, .rlim_max = 10'000};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::setrlimit(RLIMIT_FSIZE, &smallFiles);
      // If the signal were ignored, the write would merely fail with EFBIG and the committer would
      // live on to tidy up. The default action ends it on the spot.
      std::signal(SIGXFSZ, SIG_DFL);
      Session().store(kAlpha, "k", kLargeValue);
    });
    EXPECT_EQ(outcome.message(), "signal " + std::to_string(SIGXFSZ));

    // It died with the semaphore, which this takes over.
    pcf::PCFClientSession impatient(10ms);
    EXPECT_EQ(pcf::PCFClientUsingFile(&impatient), 255);
  }
};

TEST_F(PcfCommitTest, APayloadFromElsewhereGetsAFileInTheFolder) {
  const std::string text = document(kAlpha, item("LicensingCode", "LE"));
  writeFile(at("/config.xml"), text);
  Session session;
  ASSERT_EQ(session.load(at("/config.xml")), 0);
  ASSERT_EQ(session.store(kAlpha, "k", "v"), 0);

  EXPECT_THAT(namesIn(folder()), ElementsAre(kAlpha + ".LE.xml"));
  EXPECT_EQ(modeOf(folder()), 0755);
  EXPECT_EQ(modeOf(fileOf(kAlpha)), 0644);
  EXPECT_EQ(Session().get(kAlpha, "k"), "v");
  // Loading a file from elsewhere does not tie the payload to it: the commit leaves the source as
  // it was.
  EXPECT_EQ(readFile(at("/config.xml")), text);
}

TEST_F(PcfCommitTest, APayloadWithoutAFileNameFailsAndTheNextIsWritten) {
  install(kBeta);
  // Lets the last case below resolve: kAlpha.d/../../escape.xml climbs out of this folder and then
  // out of PCF. The file would land beside PCF, where the check after the loop would see it.
  makeFolders(folder() + '/' + kAlpha + ".d");
  for (const std::string& text :
       {document(kAlpha, item("k", "v")), document("plain", item("LicensingCode", "LE")),
        document(kAlpha, item("LicensingCode", std::string(64, 'L'))),
        document(kAlpha, item("LicensingCode", "d/../../escape"))}) {
    writeFile(at("/config.xml"), text);
    Session session;
    ASSERT_EQ(session.load(at("/config.xml")), 0);
    // The 12 is for the payload that has no usable name. It must not keep kBeta's change from
    // being written in the same commit.
    EXPECT_EQ(session.store(kBeta, "k", text), 12);
    EXPECT_EQ(Session().get(kBeta, "k"), text);
  }
  EXPECT_THAT(namesIn(inTalvoFolder()), ElementsAre("PCF"));
  EXPECT_THAT(namesIn(folder()), ElementsAre(kAlpha + ".d", kBeta + ".LE.xml"));
}

TEST_F(PcfCommitTest, KeepsTheOwnerAndTheMode) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string path = install(kAlpha);
  // A new file renamed over this one by root would belong to root, so the commit has to carry
  // owner, group and mode over.
  giveToUnprivileged(path);
  fs::permissions(path, fs::perms(0660));
  ASSERT_EQ(Session().store(kAlpha, "k", "v"), 0);

  EXPECT_EQ(ownerOf(path), kUnprivilegedUser);
  EXPECT_EQ(groupOf(path), kUnprivilegedGroup);
  EXPECT_EQ(modeOf(path), 0660);
}

TEST_F(PcfCommitTest, AFileThatMayNotBeWrittenIsNotReplacedEither) {
  const std::string path = install(kAlpha, item("k", "old"));
  // As owner of the folder the user could rename a new file over the old one. The mode of the file
  // itself has to decide.
  giveToUnprivileged(folder());
  fs::permissions(path, fs::perms(0444));

  EXPECT_TRUE(asUnprivileged([] { EXPECT_EQ(Session().store(kAlpha, "k", "new"), 12); }));
  EXPECT_EQ(Session().get(kAlpha, "k"), "old");
}

TEST_F(PcfCommitTest, RewritesInPlaceWhatItMayNotReplace) {
  // With 0555 the user can create no file beside the old one. With 01777 it can, but the sticky
  // bit forbids renaming it over another user's file. With 0777 the rename would work but change
  // the owner, which the check below rules out.
  for (const mode_t folderMode : {0555, 0777, 01777}) {
    makeFolders(folder());
    const std::string path = install(kAlpha, item("k", kLargeValue));
    fs::permissions(path, fs::perms(0666));
    makeFolders(folder(), folderMode);

    EXPECT_TRUE(asUnprivileged([] { EXPECT_EQ(Session().store(kAlpha, "k", "short"), 0); }));
    EXPECT_EQ(Session().get(kAlpha, "k"), "short");
    // The old content was 100,000 bytes longer or so; without cutting the file to its new length,
    // remains of it would follow the closing tag.
    EXPECT_TRUE(readFile(path).ends_with("</Configuration>"));
    EXPECT_EQ(ownerOf(path), ::geteuid());
    EXPECT_THAT(namesIn(folder()), ElementsAre(kAlpha + ".LE.xml"));
  }
}

TEST_F(PcfCommitTest, AClosedFolderFailsCreationAndDeletion) {
  install(kAlpha);
  writeFile(at("/config.xml"), document(kBeta, item("LicensingCode", "LE")));
  // 0111 goes further than 0555: files can still be opened by name, but the folder cannot be
  // listed. That is why the session below loads kAlpha by its path.
  for (const mode_t folderMode : {0555, 0111}) {
    makeFolders(folder(), folderMode);
    EXPECT_TRUE(asUnprivileged([&] {
      Session creator;
      ASSERT_EQ(creator.load(at("/config.xml")), 0);
      EXPECT_EQ(creator.commit(), 12);

      Session deleter;
      ASSERT_EQ(deleter.load(fileOf(kAlpha)), 0);
      ASSERT_EQ(deleter.removeAll(kAlpha), 0);
      EXPECT_EQ(deleter.commit(), 12);
    }));
    EXPECT_TRUE(exists(fileOf(kAlpha)));
  }
}

TEST_F(PcfCommitTest, AFullDiskLeavesTheOldFileAndALaterCommitSucceeds) {
  TALVO_SKIP_UNLESS_ISOLATED();
  SmallDisk disk(inTalvoFolder());
  const std::string path = install(kAlpha);
  const std::string old = readFile(path);
  fs::permissions(path, fs::perms(0666));
  disk.fill();

  // This user can only rewrite in place.
  EXPECT_TRUE(asUnprivileged([] { EXPECT_EQ(Session().store(kAlpha, "k", kLargeValue), 12); }));
  Session session;
  // Unlike the user above, this one may create a file beside the old. Both ways must leave the old
  // bytes, and this one no unfinished file either.
  EXPECT_EQ(session.store(kAlpha, "k", kLargeValue), 12);
  EXPECT_EQ(readFile(path), old);
  EXPECT_THAT(namesIn(folder()), ElementsAre(kAlpha + ".LE.xml"));

  disk.makeRoom();
  // Nothing is set again: the value of the failed store is still in the session and only has to be
  // written.
  EXPECT_EQ(session.commit(), 0);
  EXPECT_EQ(Session().get(kAlpha, "k"), kLargeValue);
}

TEST_F(PcfCommitTest, AKilledCommitterLeavesTheOldFile) {
  const std::string old = readFile(install(kAlpha, item("k", "old")));
  // Able to create files here, the committer writes a new one beside the old and dies before it
  // can take the old one's place.
  giveToUnprivileged(folder());
  dieWhileCommitting();
  EXPECT_EQ(readFile(fileOf(kAlpha)), old);

  // What it left behind is never taken for a payload's file.
  const auto names = namesIn(folder());
  ASSERT_EQ(names.size(), 2);
  Session session;
  EXPECT_EQ(session.set(names.front(), "k", "v"), 5);
  EXPECT_EQ(session.store(kAlpha, "k", "new"), 0);
}

TEST_F(PcfCommitTest, ACommitterKilledInPlaceLeavesTheOldValues) {
  fs::permissions(install(kAlpha, item("k", "old")), fs::perms(0666));
  // No file can be created in the folder now, so the committer dies while writing to the payload's
  // own file. The test therefore compares the value read back and not the bytes.
  makeFolders(folder(), 0555);
  dieWhileCommitting();
  EXPECT_EQ(Session().get(kAlpha, "k"), "old");
}

TEST_F(PcfCommitTest, WritesThroughNoLinkAndIntoNoFifo) {
  writeFile(at("/victim"), "untouched");
  Session session;
  // The session keeps the payload from this load, so each commit below aims at the same name,
  // whatever has been put there since.
  ASSERT_EQ(session.load(install(kAlpha)), 0);

  fs::remove(fileOf(kAlpha));
  fs::create_symlink(at("/victim"), fileOf(kAlpha));
  EXPECT_EQ(session.commit(), 12);
  fs::remove(fileOf(kAlpha));
  makeFifo(fileOf(kAlpha));
  // Opening a FIFO for writing normally blocks until a reader comes, so the commit has to notice
  // it without waiting.
  EXPECT_EQ(session.commit(), 12);
  fs::remove(fileOf(kAlpha));

  fs::create_symlink(at("/victim"), at("/link"));
  makeFifo(at("/fifo"));
  for (const char* mirror : {"/link", "/fifo"}) {
    EXPECT_EQ(session.store(kAlpha, "KestraConfigPath", at(mirror)), 12) << mirror;
  }
  EXPECT_EQ(readFile(at("/victim")), "untouched");
}

TEST_F(PcfCommitTest, DeletesAnEmptiedPayloadsFilesAndNoOther) {
  // Each name would fall to a careless match: the second starts with kAlpha's code but goes on
  // before the dot, the third has the code only after the dot, and the first is what an empty code
  // followed by a dot would match.
  const std::vector<std::string> bystanders = {".hidden", kAlpha + "x.LE.xml",
                                               kBeta + '.' + kAlpha + ".xml"};
  for (const std::string& name : bystanders) writeFile(folder() + '/' + name, "");
  writeFile(at("/nameless.xml"), document("", ""));
  Session session;
  ASSERT_EQ(session.load(at("/nameless.xml")), 0);
  ASSERT_EQ(
      session.load(install(kAlpha, "<Data key='p' protected='0'/>", other("o", item("k", "v")))),
      0);
  // Gives the payload a second file name, kAlpha.second.xml, besides the installed kAlpha.LE.xml.
  // Neither may be left after the commit.
  ASSERT_EQ(session.store(kAlpha, "LicensingCode", "second"), 0);
  ASSERT_EQ(session.removeAll(kAlpha), 0);

  EXPECT_EQ(session.commit(), 0);
  EXPECT_EQ(namesIn(folder()), bystanders);
}

TEST_F(PcfCommitTest, APayloadOfProtectedItemsAloneIsNotTakenForEmptied) {
  writeFile(fileOf(kAlpha),
            document(kAlpha, "<Data key='p' protected='0'>v</Data>", other("o", "")));
  install(kBeta);
  Session session;
  // Protected items are not listed, so an empty list of keys is no proof that the payload has
  // nothing worth keeping.
  ASSERT_THAT(session.keys(kAlpha), IsEmpty());
  EXPECT_EQ(session.store(kBeta, "k", "v"), 0);
  // Without a licensing code the file cannot be written, which is no reason to delete it.
  EXPECT_EQ(session.store("o", "k", "v"), 12);
  EXPECT_TRUE(exists(fileOf(kAlpha)));

  // Removing everything takes the protected item too, and only now does the commit delete the
  // file.
  ASSERT_EQ(session.removeAll(kAlpha), 0);
  EXPECT_EQ(session.commit(), 0);
  EXPECT_FALSE(exists(fileOf(kAlpha)));
}

TEST_F(PcfCommitTest, MirrorsOnlyOverAFileThatExists) {
  const std::string path = installWithMirror(at("/mirror"));
  EXPECT_EQ(Session().store(kAlpha, "k", "1"), 0);
  EXPECT_FALSE(exists(at("/mirror")));

  // The old mirror is longer than what replaces it, so equal content also shows that it was cut to
  // size.
  writeFile(at("/mirror"), kLargeValue);
  EXPECT_EQ(Session().store(kAlpha, "k", "2"), 0);
  EXPECT_EQ(readFile(at("/mirror")), readFile(path));

  for (const std::size_t length : {259, 260}) {
    // Makes the whole path exactly as long as asked: with a root of 20 characters, 259 - 20 - 1 =
    // 238 letters follow the slash. A path of 259 is mirrored; one of 260 is passed over without
    // an error.
    const std::string mirror = at("/").append(length - root().size() - 1, 'm');
    writeFile(mirror, "");
    EXPECT_EQ(Session().store(kAlpha, "KestraConfigPath", mirror), 0);
    EXPECT_EQ(readFile(mirror).empty(), length == 260);
  }
}

TEST_F(PcfCommitTest, AFullDiskLeavesTheOldMirror) {
  TALVO_SKIP_UNLESS_ISOLATED();
  SmallDisk disk(at("/disk"));
  writeFile(at("/disk/mirror"), "old");
  installWithMirror(at("/disk/mirror"));
  disk.fill();

  // The mirror alone fails here, and that is enough for a 12, although the payload's own file
  // already has the new value.
  EXPECT_EQ(Session().store(kAlpha, "k", kLargeValue), 12);
  EXPECT_EQ(readFile(at("/disk/mirror")), "old");
  EXPECT_EQ(Session().get(kAlpha, "k"), kLargeValue);
}

TEST_F(PcfCommitTest, AMirrorInTheConsoleUsersHomeLeadsToNoFileOfRoots) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string home = logInAtConsole();
  writeFile(at("/etc/victim"), "untouched");
  // The link is a folder in the middle of the mirror's path, not its last part, so refusing a link
  // at the end alone would not protect the victim.
  fs::create_directory_symlink(at("/etc"), home + "/product");
  installWithMirror(home + "/product/victim");

  EXPECT_EQ(Session().store(kAlpha, "k", "new"), 12);
  EXPECT_EQ(readFile(at("/etc/victim")), "untouched");
}

}  // namespace
}  // namespace talvo::test
