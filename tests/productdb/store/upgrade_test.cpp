#include "tests/productdb/fixture.h"

namespace talvo::test {
namespace {

class UpgradeTest : public Sandbox {
 protected:
  void makeTarnVersion1() const { ASSERT_EQ(openUnmanaged(file_, gTarnSchemas).loadSchema(1), 0); }

  std::string version() const {
    return sqliteShell(file_, "SELECT value FROM pcd_meta WHERE key = 'schema_version'");
  }

  const std::string file_ = at("/test.db");
};

std::string transactionOf(std::initializer_list<TarniStatementList> steps) {
  std::string script = "BEGIN IMMEDIATE;";
  for (const TarniStatementList step : steps) {
    for (const std::string& statement : entriesOf(step)) script += statement;
  }
  return script;
}

// Asks the store itself: another connection might see what this one cannot use yet.
void expectFullyUpgraded(TarniDataStore& store) {
  ASSERT_EQ(store.status, tarnOK);
  const char* triggers = nullptr;
  EXPECT_EQ(
      store.querySingle(&triggers, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"),
      tarnOK);
  EXPECT_STREQ(triggers, "13");
}

TEST_F(UpgradeTest, JudgesAFileByTheVersionsThatItStates) {
  const std::tuple<const char*, tarnResult, const char*> cases[] = {
      {"('schema_version', 3), ('schema_compatibility_version', 3)", tarnNewerSchema, ""},
      {"('schema_version', 1), ('schema_compatibility_version', 4294967297)", tarnNewerSchema, ""},
      {"('schema_version', 3), ('schema_compatibility_version', 2)", tarnOK, ""},
      {"('schema_version', 2)", tarnNotFound, ""},
      {"('schema_version', 1)", tarnOK, "two"},
      {"('schema_version', 'text')", tarnOK, "one\ntwo"},
      {"('schema_version', NULL)", tarnOK, "one\ntwo"},
      {"('schema_version', -7)", tarnOK, ""},
  };
  const char* const one[] = {"CREATE TABLE one (a DEFAULT '100%s')", nullptr};
  const char* const two[] = {"CREATE TABLE two (a)", nullptr};
  const TarniStatementList schemas[] = {one, two, nullptr};

  for (const auto& [rows, status, created] : cases) {
    writeFile(file_, "");
    sqliteShell(file_, std::string("CREATE TABLE pcd_meta (key, value);"
                                   "INSERT INTO pcd_meta VALUES ") +
                           rows);
    EXPECT_EQ(openStore(file_, schemas).status, status) << rows;
    EXPECT_EQ(sqliteShell(file_, "SELECT name FROM sqlite_master WHERE name != 'pcd_meta'"),
              created)
        << rows;
  }
}

TEST_F(UpgradeTest, AFailedStepIsUndoneAndOnlyTheFirstIsForgiven) {
  const char* const good[] = {"CREATE TABLE good (a)", nullptr};
  const char* const bad[] = {"CREATE TABLE undone (a)", "nonsense", nullptr};
  const TarniStatementList badFirst[] = {bad, good, nullptr};
  const TarniStatementList badSecond[] = {good, bad, nullptr};
  const TarniStatementList noSecond[] = {good, nullptr};

  const std::tuple<TarniSchemaTable, tarnResult, const char*> cases[] = {
      {badFirst, tarnOK, ""},
      {nullptr, tarnOK, ""},
      {badSecond, tarnFailed, "good"},
      {noSecond, tarnInconsistent, "good"},
  };
  for (const auto& [schemas, status, tables] : cases) {
    writeFile(file_, "");
    const TarniDataStore store = openStore(file_, schemas);
    EXPECT_EQ(store.status, status);
    EXPECT_EQ(sqliteShell(file_, "BEGIN EXCLUSIVE; SELECT name FROM sqlite_master"), tables);
  }

  TarniDataStore store = openUnmanaged(file_, noSecond);
  EXPECT_EQ(store.loadSchema(0), tarnBadArgument);
  EXPECT_EQ(store.loadSchema(1), tarnFailed);
  EXPECT_EQ(store.loadSchema(9), tarnInconsistent);
}

TEST_F(UpgradeTest, AFileThatIsNoDatabaseFailsAtItsFirstQueryAndIsKept) {
  const std::string content(2000, 'x');
  writeFile(file_, content);
  TarniDataStore store = openStore(file_, gOvSchemas);
  EXPECT_EQ(store.status, tarnOK);
  EXPECT_EQ(store.queryNR("DELETE FROM domain_data"), tarnIOError);
  EXPECT_EQ(readFile(file_), content);
}

TEST_F(UpgradeTest, AnEndlessViewInThePlaceOfTheVersionsDoesNotHangTheOpen) {
  sqliteShell(file_,
              "CREATE VIEW pcd_meta AS WITH RECURSIVE r (key, value) AS "
              "(SELECT 1, 1 UNION ALL SELECT * FROM r) SELECT * FROM r");
  ChildProcess host([&] {
    ::alarm(60);
    TarniDataStore store = openStore(file_, gOvSchemas);
    EXPECT_EQ(store.status, tarnOK);
    EXPECT_EQ(store.queryNR("SELECT * FROM pcd_meta LIMIT 1"), tarnOK) << "a host may use views";
  });
  EXPECT_TRUE(host.succeeded());
}

TEST_F(UpgradeTest, AnOldFileCanBeReadWithoutUpgradingIt) {
  makeTarnVersion1();
  TarniDataStore store = openStore(file_, gTarnSchemas, schemaTypePcd, kReadOnly);
  EXPECT_EQ(store.queryNR("SELECT * FROM mott_payload"), tarnOK);
  EXPECT_EQ(version(), "1");
}

TEST_F(UpgradeTest, ProcessesThatOpenTogetherAllGetTheWholeSchema) {
  for (int round = 0; round < 20; ++round) {
    const std::string file = file_ + std::to_string(round);
    if (round % 2 == 1) openUnmanaged(file, gTarnSchemas).loadSchema(1);
    ASSERT_TRUE(inProcesses(6, [&](int) {
      TarniDataStore store = openStore(file, gTarnSchemas);
      expectFullyUpgraded(store);
    }));
  }
}

TEST_F(UpgradeTest, AnOpenWaitsForTheProcessThatIsRunningTheSteps) {
  for (const int flags : {kReadWrite, kReadOnly}) {
    writeFile(file_, "");
    OtherProcess other(file_, transactionOf({gTarnSchema_v1, gTarnSchema_v2}));
    other.commitSoon();
    TarniDataStore store = openStore(file_, gTarnSchemas, schemaTypePcd, flags);
    expectFullyUpgraded(store);
    EXPECT_TRUE(other.committed());
  }
}

TEST_F(UpgradeTest, AFileThatBecomesTooNewDuringTheWaitIsRefused) {
  makeTarnVersion1();
  OtherProcess newer(file_, "BEGIN; UPDATE pcd_meta SET value = 3");
  newer.commitSoon();
  EXPECT_EQ(openStore(file_, gTarnSchemas).status, tarnNewerSchema);
}

TEST_F(UpgradeTest, ALockThatStaysIsReported) {
  makeTarnVersion1();
  const std::pair<const char*, int> cases[] = {
      {"BEGIN EXCLUSIVE", kReadWrite},
      {"BEGIN IMMEDIATE", kReadWrite},
      {"BEGIN EXCLUSIVE", kReadOnly},
  };
  for (const auto& [lock, flags] : cases) {
    const OtherProcess other(file_, lock);
    EXPECT_EQ(openStore(file_, gTarnSchemas, schemaTypePcd, flags).status, tarnBusy) << lock;
  }
  EXPECT_EQ(version(), "1");
}

// Only a file without tables may be one whose creator has the steps still to commit.
TEST_F(UpgradeTest, AnOldFileIsReadAtItsVersionWhileAnotherProcessWrites) {
  const std::tuple<TarniSchemaTable, schemaType, const char*> cases[] = {
      {gTarnSchemas, schemaTypePcd, "SELECT * FROM mott_payload"},
      {gMdbSchemas, schemaTypeMdb, "SELECT * FROM Payloads"},
  };
  for (const auto& [schemas, type, query] : cases) {
    writeFile(file_, "");
    ASSERT_EQ(openUnmanaged(file_, schemas).loadSchema(1), tarnOK);
    const OtherProcess writer(file_, "BEGIN IMMEDIATE; CREATE TABLE unrelated (a)");
    TarniDataStore store = openStore(file_, schemas, type, kReadOnly);
    ASSERT_EQ(store.status, tarnOK) << query;
    EXPECT_EQ(store.queryNR(query), tarnOK);
  }
}

TEST_F(UpgradeTest, AStepWhoseCommitFailsIsRolledBack) {
  makeTarnVersion1();
  OtherProcess reader(file_, "BEGIN; SELECT * FROM pcd_meta");
  EXPECT_EQ(openStore(file_, gTarnSchemas).status, tarnBusy);
  TarniDataStore store = openUnmanaged(file_, gTarnSchemas);
  EXPECT_EQ(store.loadSchema(2), tarnBusy);

  reader.kill();
  EXPECT_EQ(store.commit(), tarnOK);
  EXPECT_EQ(version(), "1");
}

TEST_F(UpgradeTest, AnUpToDateFileOpensWhileAnotherProcessWrites) {
  for (const TarniSchemaTable schemas : {gPcdSchemas, gOvSchemas, gTarnSchemas}) {
    writeFile(file_, "");
    ASSERT_EQ(openStore(file_, schemas).status, tarnOK);
    const OtherProcess writer(file_, "BEGIN IMMEDIATE");
    EXPECT_EQ(openStore(file_, schemas).status, tarnOK);
    EXPECT_EQ(openStore(file_, schemas, schemaTypePcd, kReadOnly).status, tarnOK);
  }
}

}  // namespace
}  // namespace talvo::test
