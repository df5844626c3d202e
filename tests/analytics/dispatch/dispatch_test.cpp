/*
 * Drives the dispatch client through real files in a sandbox, then checks the version comparison
 * on plain strings. The fixture signs a valid table and writes it where the client looks last.
 * Tests derive broken tables from it by replacing text, so whether the signature still fits
 * depends on which bytes they touch. load() writes a text and returns the loader's code, while
 * lookUp() opens a session on whatever file the latest write left behind. The order of the calls
 * within a test therefore matters.
 */
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "analytics/dispatch/dispatch_client.h"
#include "analytics/dispatch/versions.h"
#include "os/base64.h"
#include "tests/analytics/own_process.h"
#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using namespace qrm::analytics;
using testing::HasSubstr;
using testing::Not;

// The scope GM comes twice on purpose: both tables give Ingest, and the first alone gives Only.
// The empty node under XX must not spoil the load, though the same kind of node under PR does. The
// line ends are CRLF so that a test can show that changing them breaks the signature.
const std::string kTables =
    "<Table scope='GM'><Ingest>http://first</Ingest><Only>gm</Only></Table>\r\n"
    "<Table scope='PR'><Ingest>http://pr?a&amp;b</Ingest></Table>\r\n"
    "<Table scope='XX'><Empty/></Table>\r\n"
    "<Table scope='GM'><Ingest>http://gm</Ingest></Table>\r\n";

// The string from the opening to the closing tag is what gets signed, so the version is covered
// too.
std::string element(const std::string& tables, const std::string& version = "1.0") {
  return "<DispatchTable version='" + version + "'>" + tables + "</DispatchTable>";
}

std::string document(const std::string& content) {
  return "<?xml version='1.0' encoding='UTF-8'?>\n<DispatchInfo version='1'>\n" + content +
         "</DispatchInfo>\n";
}

// Replaces each occurrence and goes on behind the inserted text, since some callers insert text
// that contains `from`, such as the signature plus a newline; searching from `at` again would
// never end. `from` must not be empty. The expectation catches a case that would otherwise test
// the unchanged table.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  EXPECT_THAT(text, HasSubstr(from));
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Both tags must be in the text, as a missing one is not noticed here.
std::string signatureOf(const std::string& text) {
  const auto begin = text.find("<DTSignature>") + std::string_view("<DTSignature>").size();
  return text.substr(begin, text.find("</DTSignature>") - begin);
}

// Asks for the length first, and then offers exactly the room that it needs.
std::string addressIn(const DispatchClient* session, const char* name) {
  int length = -1;
  EXPECT_EQ(DispatchGetEndpointAddr(session, name, nullptr, &length), 0);
  // The reported length leaves out the terminator: for "gm" it is 2, so the room is 3 bytes. The
  // filling of question marks shows below that the call itself wrote the final zero.
  std::vector<char> room(length + 1, '?');
  char* buffer = room.data();
  EXPECT_EQ(DispatchGetEndpointAddr(session, name, &buffer, &length), 0);
  EXPECT_EQ(room.back(), '\0');
  return {buffer, room.size() - 1};
}

class DispatchTest : public Sandbox {
 protected:
  void SetUp() override {
    TALVO_SKIP_UNLESS_SIGNING();
    valid = signDispatchTable(document(element(kTables)));
    writeFile(path, valid);
  }

  // The file stays in place afterwards, so a following lookUp reads it.
  int load(const std::string& text) {
    writeFile(path, text);
    return DispatchClient().loadDispatchTable();
  }

  // Tells two failures apart: "no session" where none was created, and an empty string where the
  // session has no such address.
  static std::string lookUp(const char* name, const char* leid = nullptr, int scope = kScopeGM) {
    const std::unique_ptr<DispatchClient> session(DispatchCreateSession(leid, scope));
    return session ? addressIn(session.get(), name) : "no session";
  }

  const std::string path = inTalvoFolder("/WEXA/Mirel/Z3/dispatchtable.xml");
  std::string valid;
};

TEST_F(DispatchTest, AnswersFromTheChosenScope) {
  // Where two tables of one scope give the same name, the later one wins; a name that just the
  // earlier one gives is kept.
  EXPECT_EQ(lookUp("Ingest"), "http://gm");
  EXPECT_EQ(lookUp("Only"), "gm");
  // With an explicit scope the leid plays no part, even if it ends in GM.
  EXPECT_EQ(lookUp("Ingest", "ignoredGM", kScopePR), "http://pr?a&b");
  // A name missing from the chosen scope is not looked up in another one.
  EXPECT_EQ(lookUp("Only", nullptr, kScopePR), "");
  // With kScopeFromLeid the end of the leid decides, and its case matters: "Product-GM" gives GM,
  // while "GM-gm" gives no session despite its beginning.
  EXPECT_EQ(lookUp("Ingest", "Product-GM", kScopeFromLeid), "http://gm");
  EXPECT_EQ(lookUp("Ingest", "PR", kScopeFromLeid), "http://pr?a&b");
  // An unlisted scope number still yields a session, though one without addresses.
  EXPECT_EQ(lookUp("Ingest", nullptr, 3), "");
  for (const char* leid : {"GM-gm", "M", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(lookUp("Ingest", leid, kScopeFromLeid), "no session");
  }

  // A new session must see the new file, not what earlier sessions read. The ampersand goes in
  // plain and has to come back plain.
  installDispatchTable({{"Ingest", "http://new?a&b"}});
  EXPECT_EQ(lookUp("Ingest"), "http://new?a&b");
}

TEST_F(DispatchTest, RefusesNullArguments) {
  DispatchClient* session = DispatchCreateSession(nullptr, kScopeGM);
  int length = -1;
  char* noBuffer = nullptr;
  EXPECT_EQ(DispatchGetEndpointAddr(nullptr, "Only", nullptr, &length), 17);
  EXPECT_EQ(DispatchGetEndpointAddr(session, nullptr, nullptr, &length), 17);
  EXPECT_EQ(DispatchGetEndpointAddr(session, "Only", nullptr, nullptr), 17);
  // A null buffer behind a valid pointer is a question for the length, like a null pointer in its
  // place, and not an error.
  EXPECT_EQ(DispatchGetEndpointAddr(session, "Only", &noBuffer, &length), 0);
  EXPECT_EQ(length, 2);

  EXPECT_EQ(DispatchDestroySession(nullptr), 17);
  // Destroying clears the caller's pointer, which makes a second call harmless: a null session
  // succeeds, whereas a null address of one is refused with 17.
  EXPECT_EQ(DispatchDestroySession(&session), 0);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(DispatchDestroySession(&session), 0);
}

TEST_F(DispatchTest, TakesTheFirstOfThreePlaces) {
  const std::string resources = at("/host/bin");
  const std::string places[] = {resources + "/dispatchtable.xml",
                                resources + "/../Z3/dispatchtable.xml", path};
  for (const std::string& place : places) writeFile(place, valid);
  // All three files exist at first. Each round removes the one just found and so uncovers the
  // next, while `number` runs through 0, 1 and 2 to match the values of TablePlace.
  for (int number = 0; const std::string& place : places) {
    std::string found;
    auto from = TablePlace::besideHost;
    EXPECT_EQ(findDispatchTable(resources, found, from), 0);
    EXPECT_EQ(found, place);
    EXPECT_EQ(static_cast<int>(from), number++);
    std::filesystem::remove(place);
  }
  EXPECT_EQ(DispatchClient().loadDispatchTable(), 3);
  // No file at all gives 3, but something there that is not a regular file gives 4. The load must
  // also return instead of waiting for someone to write to the pipe.
  makeFifo(path);
  EXPECT_EQ(DispatchClient().loadDispatchTable(), 4);
}

TEST_F(DispatchTest, GivesEachFaultItsCodeAndItsMessage) {
  TALVO_SKIP_UNLESS_OWN_PROCESS();
  const std::string signature = signatureOf(valid);
  const std::string block = base64::decodeStrictly(signature, base64::kStandard);
  // Encodes the bytes properly, so that the case gets past the base64 check and fails at the
  // decryption.
  const auto withBlock = [&](const std::string& bytes) {
    return replaced(valid, signature, base64::encode(bytes, base64::kStandard));
  };
  // Signed correctly, so that the fault lies in the tables and not in the signature.
  const auto signedWith = [](const std::string& tables) {
    return signDispatchTable(document(element(tables)));
  };
  // The first row loads because blanks and comments outside the signed element do not count.
  // Inside it each byte does: turning CRLF into LF gives 9. A second opening or closing tag, even
  // within a comment, gives 5, as it leaves open which text was signed.
  const std::tuple<std::string, int, const char*> cases[] = {
      {replaced(valid, "\n<DispatchTable", "\n  <DispatchTable") + "<!-- -->", 0, "status-[0]"},
      {"", 4, "Failed to read the dispatch table file contents."},
      {valid.substr(0, 150), 5, "Invalid dispatchTableDoc xml-Error"},
      {"<!-- -->", 5, "xml-NULL ROOT."},
      {replaced(valid, "DispatchInfo", "Other"), 5, "xml-root is [Other]."},
      {document(""), 5, "Failed to get version attribute for the DispatchTable tag."},
      {document(element("", "")), 5, "Got empty version attribute for the DispatchTable tag."},
      {document(element("", "1.1")), 5, "dispatch table with version-1.1."},
      {replaced(valid, " version='1'", ""), 5, "get version attribute for the DispatchInfo tag."},
      {document(element("")), 5, "Failed to get dispatch table signature."},
      {replaced(valid, signature, ""), 5, "Got empty dispatch table signature."},
      {replaced(valid, signature, signature + "\n"), 5, "Failed to base64 decode"},
      {valid + "<!-- <DispatchTable -->", 5, "Couldnot find proper formated"},
      {valid + "<!-- </DispatchTable> -->", 5, "Couldnot find proper formated"},
      {replaced(valid, "</DispatchTable>", "</DispatchTable >"), 5, "Couldnot find proper"},
      {withBlock(std::string(256, 'x')), 7, "Failed to DT public key decrypt"},
      {withBlock(block + "x"), 7, "Failed to DT public key decrypt"},
      {replaced(valid, "http://gm", "http://gn"), 9, "Failed to verify dispatch table file"},
      {replaced(valid, "\r\n", "\n"), 9, "Failed to verify dispatch table file"},
      {signedWith("<Table><A>a</A></Table>"), 9, "Dispatch table scope is empty or null."},
      {signedWith("<Table scope='PR'><A/></Table>"), 5, "Got empty string end point node"},
  };
  const std::string log = inOwnHome("/Library/Logs/wexalib.log");
  for (const auto& [text, code, message] : cases) {
    // Emptied for each case, or a message of an earlier one could satisfy the check.
    writeFile(log, "");
    EXPECT_EQ(load(text), code) << text;
    EXPECT_THAT(readFile(log), HasSubstr(message));
  }
  EXPECT_EQ(ERR_peek_error(), 0) << "the host would take this error for its own";
}

// The machine's folder of the table is the unprivileged user's here: a link of theirs to a file of
// root's leads nowhere, and nothing of a file that they wrote, or could have, reaches the log.
TEST_F(DispatchTest, QuotesNothingOfATableThatAnotherUserMayHaveWritten) {
  TALVO_SKIP_UNLESS_ROOT();
  TALVO_SKIP_UNLESS_OWN_PROCESS();
  const std::string folder = std::filesystem::path(path).parent_path();
  const std::string secret = at("/closed/secret.xml");
  makeFolders(at("/closed"), 0700);
  writeFile(secret, "<RootsSecret/>", 0600);
  std::filesystem::remove(path);
  giveToUnprivileged(folder);
  const std::string log = inOwnHome("/Library/Logs/wexalib.log");

  // Each case holds what the other user plants, the expected code, the expected message and the
  // text that must stay out of the log. The messages show the gap where root's own file would be
  // quoted.
  const std::tuple<std::function<void()>, int, const char*, const char*> cases[] = {
      {[&] { std::filesystem::create_symlink(secret, path); }, 4,
       "Failed to read the dispatch table file contents.", "RootsSecret"},
      {[&] { writeFile(path, replaced(valid, "DispatchInfo", "Planted")); }, 5,
       "Invalid dispatchTableDoc xml-root is [].", "Planted"},
      {[&] { writeFile(path, document(element("", "7.7"))); }, 5,
       "can't handle dispatch table with version-.", "7.7"},
  };
  for (const auto& [plant, code, message, content] : cases) {
    writeFile(log, "");
    // The link of the first case must go before the next file is written, or that write would
    // follow it to the secret.
    std::filesystem::remove(path);
    ASSERT_TRUE(asUnprivileged(plant));
    EXPECT_EQ(DispatchClient().loadDispatchTable(), code) << message;
    EXPECT_THAT(readFile(log), HasSubstr(message));
    EXPECT_THAT(readFile(log), Not(HasSubstr(content)));
  }
  // In a folder of root's, a file of theirs is still theirs to write.
  writeFile(log, "");
  std::filesystem::remove(path);
  writeFile(path, replaced(valid, "DispatchInfo", "Planted"));
  // Now the folder is root's and just the file belongs to the other user, so the owner of the file
  // alone has to suppress the quote.
  ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(path.c_str(), kUnprivilegedUser, kUnprivilegedGroup), 0);
  EXPECT_EQ(DispatchClient().loadDispatchTable(), 5);
  EXPECT_THAT(readFile(log), HasSubstr("xml-root is []."));
  // The same file as root's own is quoted.
  writeFile(log, "");
  // The bytes stay the same and the owner alone changes, which shows that ownership decides about
  // quoting.
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  EXPECT_EQ(DispatchClient().loadDispatchTable(), 5);
  EXPECT_THAT(readFile(log), HasSubstr("xml-root is [Planted]."));
}

TEST_F(DispatchTest, RefusesASignatureThatNamesItsHash) {
  // Exactly the bytes that `valid` has signed, with the same key, so the form of the signature is
  // the one difference.
  writeFile(at("/signed"), element(kTables));
  const std::string command = "cd " + root() + " && openssl dgst -sha256 -out block -sign '" +
                              developmentKeyPath() + "' signed";
  // The standard command wraps the digest in a structure that names SHA-256. Such a block has to
  // fail like one that does not decrypt, with 7.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string standard = base64::encode(readFile(at("/block")), base64::kStandard);
  EXPECT_EQ(load(replaced(valid, signatureOf(valid), standard)), 7);
}

TEST_F(DispatchTest, ReadsOnlyWhatWasSigned) {
  // TinyXML skips a byte-order mark and the blank, so a search for the tags does not find these.
  const std::string forged =
      "<\xEF\xBB\xBF"
      "DispatchTable version='1.0'><Table scope='GM'><Ingest>http://forged</Ingest></Table>"
      "</DispatchTable >";
  // Signs first and hides afterwards: the genuine element survives byte for byte within a comment,
  // its signature still fits, and the parser sees the forged element instead.
  const auto hiding = [&](const std::string& genuine) {
    return replaced(signDispatchTable(document(genuine)), genuine,
                    "<!--" + genuine + "-->" + forged);
  };
  // The address must come from the signed bytes, not from the element that the parser finds in the
  // whole document.
  EXPECT_EQ(load(hiding(element(kTables))), 0);
  EXPECT_EQ(lookUp("Ingest"), "http://gm");
  // The version is taken from the signed bytes as well: the hidden 2.0 is refused although the
  // forged element says 1.0.
  EXPECT_EQ(load(hiding(element(kTables, "2.0"))), 5);
}

TEST_F(DispatchTest, SigningAgainReplacesTheSignature) {
  // Equal input gives an equal signature, and the old one is replaced rather than joined by a
  // second.
  EXPECT_EQ(signDispatchTable(valid), valid);
  EXPECT_EQ(load(signDispatchTable(replaced(valid, "http://gm", "http://moved"))), 0);
  // An empty, self-closed tag ahead of the table must not get in the way of signing either.
  EXPECT_EQ(load(signDispatchTable(document("<DTSignature/>" + element(kTables)))), 0);
}

TEST_F(DispatchTest, FailsWithoutACrashAfterTheHostHasShutOpenSslDown) {
  // OpenSSL cannot be started again in a process after its cleanup, so this happens in a child and
  // leaves the other tests their library. The first load shows that the table itself is good.
  EXPECT_TRUE(ChildProcess([&] {
                EXPECT_EQ(load(valid), 0);
                OPENSSL_cleanup();
                EXPECT_EQ(load(valid), 6);
              }).succeeded());
}

TEST(VersionsTest, ComparesComponentByComponent) {
  // Missing, empty and non-numeric components count as 0, so "1" and "1.x" equal "1.0". The last
  // entry is 2^64 + 1, which would wrap around to 1 in 64 bits and pass for equal; it has to
  // compare as greater.
  const std::pair<const char*, int> cases[] = {
      {"1", 0}, {"1.0.0", 0}, {"1.x", 0},    {"0.9", 1}, {"0.10", 1},
      {"", 1},  {"1.1", -1},  {"1.0.1", -1}, {"2", -1},  {"18446744073709551617", -1}};
  for (const auto& [version, order] : cases) {
    EXPECT_EQ(compareVersions("1.0", version), order) << version;
    // Swapping the arguments must flip the sign.
    EXPECT_EQ(compareVersions(version, "1.0"), -order) << version;
  }
}

}  // namespace
}  // namespace talvo::test
