/*
 * Builds each schema table in a database file of the sandbox and then checks what the finished
 * file does by itself. The store under test makes the layout; most rows are then written and
 * counted through sqliteShell, so it is the triggers kept in the file that refuse or clean up, not
 * the store's code. Row counts are compared as strings with one digit for each table, in the order
 * in which the tables are named. A test that loops over several schemas starts each round by
 * emptying the same file.
 */
#include "tests/productdb/fixture.h"

namespace talvo::test {
namespace {

using testing::EndsWith;
using testing::HasSubstr;

class SchemasTest : public Sandbox {
 protected:
  // A media store opened on an empty file leaves it empty, so version 1 is loaded by hand first
  // and the open that follows brings in the later versions. The assertions return from this helper
  // alone: a test goes on after they fail.
  void create(TarniSchemaTable schemas, schemaType type = schemaTypePcd) const {
    writeFile(file_, "");
    if (type == schemaTypeMdb) {
      ASSERT_EQ(openUnmanaged(file_, schemas).loadSchema(1), tarnOK);
    }
    ASSERT_EQ(openStore(file_, schemas, type).status, tarnOK);
  }

  // Payloads p and q in collection c, and r in none; a row of every kind for p and for c.
  void createProducts(TarniSchemaTable schemas) const {
    create(schemas);
    // The payload table of gTarnSchemas has five columns, that of gPcdSchemas four; column1 fills
    // the first.
    const std::string rest = schemas == gTarnSchemas ? ", '', '', '', ''" : ", '', '', ''";
    ASSERT_EQ(shell("INSERT INTO mott_payload SELECT column1" + rest +
                    " FROM (VALUES ('p'), ('q'), ('r'));"
                    "INSERT INTO mott_collection VALUES ('c', 'p', 0, 0);"
                    "INSERT INTO mott_collection_payload (collectionID, payloadID)"
                    " VALUES ('c', 'p'), ('c', 'q');"
                    "INSERT INTO mott_payload_constraint VALUES ('p', 'q', 1);"
                    "INSERT INTO collection_data VALUES ('c', 'd', 'k', 'v');"
                    "INSERT INTO payload_data VALUES ('p', 'd', 'k', 'v');"),
              "");
  }

  // Error messages come back in the same string as rows, so a comparison with an empty string also
  // shows that no statement failed.
  std::string shell(const std::string& statements) const { return sqliteShell(file_, statements); }

  // The number of rows in each table, one digit each.
  std::string counts(std::initializer_list<const char*> tables) const {
    // The empty string gives the first || something to append to. A table of ten rows or more
    // would take two digits and blur the result, so tests keep their tables small.
    std::string query = "SELECT ''";
    for (const std::string table : tables) query += " || (SELECT count(*) FROM " + table + ")";
    return shell(query);
  }

  // Right after createProducts this is 32111: three payloads, two of them in the collection, one
  // constraint and one row of data for each kind.
  std::string productCounts() const {
    return counts({"mott_payload", "mott_collection_payload", "mott_payload_constraint",
                   "payload_data", "collection_data"});
  }

  // The table must hold a row.
  void expectChecked(const std::string& table, const std::string& column) const {
    // The triggers name themselves in their message: ctu_ for an update, cti_ for an insert.
    const std::string complaint = table + ": " + column + " is invalid.";
    // An update trigger fires once for each row it touches, so on an empty table this would
    // succeed and prove nothing.
    EXPECT_THAT(shell("UPDATE " + table + " SET " + column + " = 'none'"),
                HasSubstr("ctu_" + complaint));
    // Copying real rows through a temporary table keeps every other column valid, and spares the
    // helper from knowing how many columns there are.
    EXPECT_THAT(shell("CREATE TEMP TABLE stray AS SELECT * FROM " + table + "; UPDATE stray SET " +
                      column + " = 'none'; INSERT INTO " + table + " SELECT * FROM stray"),
                HasSubstr("cti_" + complaint));
  }

  const std::string file_ = at("/test.db");
};

TEST_F(SchemasTest, EachTableBuildsItsLayout) {
  struct Case {
    TarniSchemaTable schemas;
    schemaType type;
    std::vector<std::size_t> statements;
    const char* versionsTablesTriggers;
  };
  // The layout lists the two values of pcd_meta, then the number of tables and of triggers. The
  // first value equals the number of lists that hold statements: {21, 13} gives 2, while {21, 0}
  // gives 1. A layout without triggers has no fourth line, because GROUP BY makes no row for a
  // type that is absent.
  const Case cases[] = {
      {gPcdSchemas, schemaTypePcd, {21, 0}, "1\n1\n8\n11"},
      {gOvSchemas, schemaTypePcd, {4, 0}, "1\n1\n2"},
      {gTarnSchemas, static_cast<schemaType>(7), {21, 13}, "2\n1\n8\n13"},
      {gPdbSchemas, schemaTypePdb, {22}, "1\n1\n7\n5"},
      {gMdbSchemas, schemaTypeMdb, {13, 7, 4}, "3\n1\n11\n9"},
  };
  for (const auto& [schemas, type, statements, layout] : cases) {
    std::vector<std::size_t> lengths;
    // Both levels end in a null pointer: the table of versions and each version's list of
    // statements.
    for (auto* list = schemas; *list != nullptr; ++list) lengths.push_back(entriesOf(*list).size());
    EXPECT_EQ(lengths, statements);

    create(schemas, type);
    EXPECT_EQ(shell("SELECT value FROM pcd_meta ORDER BY key DESC;"
                    "SELECT count(*) FROM sqlite_master WHERE type != 'index' GROUP BY type"),
              layout);
  }
}

// Where another user may write the file, each of our layouts is still made, and accepted again at
// every later open, within the bounds that such a connection keeps.
TEST_F(SchemasTest, EachTableOpensAgainWhereOthersMayWriteTheFile) {
  const std::string shared = at("/shared");
  // In a folder of mode 01777 anyone may create files, while the sticky bit keeps them from
  // removing or renaming those of others.
  makeFolders(shared, 01777);
  const std::pair<TarniSchemaTable, schemaType> tables[] = {
      {gPcdSchemas, schemaTypePcd}, {gOvSchemas, schemaTypePcd},  {gTarnSchemas, schemaTypePcd},
      {gPdbSchemas, schemaTypePdb}, {gMdbSchemas, schemaTypeMdb},
  };
  for (int table = 0; const auto& [schemas, type] : tables) {
    const std::string name = "file" + std::to_string(table++) + ".db";
    // The first round makes the file, the second must accept what the first left on disk.
    for (int open = 0; open < 2; ++open) {
      TarniDataStore store(shared, name, schemas, true, true, type, true,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      EXPECT_EQ(store.status, tarnOK) << name << " " << open;
    }
  }
}

TEST_F(SchemasTest, ProductRowsNeedTheirPayloadAndCollection) {
  for (const TarniSchemaTable schemas : {gPcdSchemas, gTarnSchemas}) {
    createProducts(schemas);
    expectChecked("collection_data", "collectionID");
    expectChecked("payload_data", "payloadID");
    expectChecked("mott_collection_payload", "collectionID");
    expectChecked("mott_collection_payload", "payloadID");
    expectChecked("mott_payload_constraint", "payloadID");
  }
}

TEST_F(SchemasTest, AnInstalledPayloadCannotBeRemoved) {
  for (const TarniSchemaTable schemas : {gPcdSchemas, gTarnSchemas}) {
    createProducts(schemas);
    // Only q is marked, yet each unfiltered DELETE below must fail as a whole, even the one on the
    // collection that merely contains q.
    shell("UPDATE mott_collection_payload SET installState = 1 WHERE payloadID = 'q'");
    TarniDataStore store = openStore(file_, schemas);
    for (const char* table : {"mott_collection_payload", "mott_payload", "mott_collection"}) {
      EXPECT_EQ(store.queryNR("DELETE FROM %s", table), tarnConstraint);
      EXPECT_THAT(sqlite3_errmsg(store.db), EndsWith("marked as uninstalled before removing"));
    }
    // The three refusals leave the transaction usable, and nothing has been removed by halves.
    EXPECT_EQ(store.commit(), tarnOK);
    EXPECT_EQ(productCounts(), "32111");

    // p is not installed and may go. It takes its membership, its constraint and its data along,
    // while the collection's data stays: 32111 becomes 21001.
    shell("DELETE FROM mott_payload WHERE payloadID = 'p'");
    EXPECT_EQ(productCounts(), "21001");
  }
}

TEST_F(SchemasTest, OnlyPcdDropsPayloadsThatAreInNoCollection) {
  createProducts(gPcdSchemas);
  // q survives because the other collection still holds it. p loses its last collection, and r,
  // which never had one, goes as well.
  shell(
      "INSERT INTO mott_collection VALUES ('other', 'q', 0, 0);"
      "INSERT INTO mott_collection_payload VALUES ('other', 'q', 1, 0);"
      "DELETE FROM mott_collection WHERE collectionID = 'c'");
  EXPECT_EQ(productCounts(), "11000");

  createProducts(gTarnSchemas);
  // Here all three payloads stay, with their constraint and data; only what belonged to the
  // collection is gone.
  shell("DELETE FROM mott_collection");
  EXPECT_EQ(productCounts(), "30110");
}

TEST_F(SchemasTest, ChainsOfUpgradedPayloadsAreShortened) {
  const auto mappings = [&] { return shell("SELECT * FROM upgraded_payloads ORDER BY 1"); };
  // Version 1 alone stores the chain as it is written, so the open that follows has to shorten
  // rows that already exist.
  ASSERT_EQ(openUnmanaged(file_, gTarnSchemas).loadSchema(1), tarnOK);
  shell("INSERT INTO upgraded_payloads VALUES ('a', 'b'), ('b', 'c'), ('c', 'd')");
  ASSERT_EQ(openStore(file_, gTarnSchemas).status, tarnOK);
  EXPECT_EQ(mappings(), "a|d\nb|d\nc|d");

  // A row is followed to the end of its chain when it is written: w to x becomes w to y. Rows
  // written earlier are not revisited, so b still points to d after d has moved on to e.
  shell(
      "INSERT INTO upgraded_payloads VALUES ('x', 'y'), ('w', 'x'), ('d', 'e');"
      "UPDATE upgraded_payloads SET payloadIDUpgraded = 'x' WHERE payloadIDOriginal = 'a'");
  EXPECT_EQ(mappings(), "a|y\nb|d\nc|d\nd|e\nw|y\nx|y");

  // Deleting payload d removes the mappings that name it on either side: b, c and d itself.
  shell("INSERT INTO mott_payload VALUES ('d', '', '', '', ''); DELETE FROM mott_payload");
  EXPECT_EQ(mappings(), "a|y\nw|y\nx|y");
}

TEST_F(SchemasTest, APayloadDatabaseKeepsItsReferences) {
  create(gPdbSchemas, schemaTypePdb);
  // The inserts print nothing, so the output is the list of dependency types, which the schema
  // itself has filled in.
  EXPECT_EQ(shell("INSERT INTO payloads (PayloadID) VALUES ('p'), ('q');"
                  "INSERT INTO dependencies VALUES ('p', 'q', 2), ('q', 'p', 3);"
                  "INSERT INTO payload_data VALUES ('p', 'd', 'k', NULL);"
                  "SELECT group_concat(type || description) FROM dependency_type"),
            "0Conflicts,1Upgrades,2Requires,3Required,4Critical,5Recommended,6loadPatch,"
            "7loadLangPack");
  expectChecked("dependencies", "PayloadID");
  expectChecked("payload_data", "PayloadID");
  // One of the two dependencies that name p remains, so a row can outlast the payload at one of
  // its ends.
  shell("DELETE FROM payloads WHERE PayloadID = 'p'");
  EXPECT_EQ(counts({"dependencies", "payload_data"}), "10");
}

TEST_F(SchemasTest, AMediaDatabaseKeepsAnAgreementUntilItsLastPayloadGoes) {
  create(gMdbSchemas, schemaTypeMdb);
  ASSERT_EQ(shell("INSERT INTO Suites VALUES ('s', '', '', ''), ('t', '', '', '');"
                  "INSERT INTO Payloads VALUES ('p', '', '', '', ''), ('q', '', '', '', '');"
                  "INSERT INTO SuitePayloads VALUES ('s', 'p'), ('s', 'q'), ('t', 'q');"
                  "INSERT INTO Branding VALUES ('p', '', '');"
                  "INSERT INTO PayloadData VALUES ('p', '', '', '');"
                  "INSERT INTO DependencyData (PayloadID, type) VALUES ('p', '');"
                  "INSERT INTO EULA_Files VALUES ('p', 'en', '');"
                  "INSERT INTO EULA_Ref VALUES ('p', 'en', 'h'), ('q', 'en', 'h');"
                  "INSERT INTO EULA_Content VALUES ('h', '');"
                  "INSERT INTO EULA_Version VALUES ('h', '1', NULL);"),
            "");
  expectChecked("PayloadData", "PayloadID");
  expectChecked("DependencyData", "PayloadID");

  // Both payloads refer to agreement h, so it must outlive p. Of the three suite rows only that of
  // s and q is left.
  shell("DELETE FROM Payloads WHERE PayloadID = 'p'; DELETE FROM Suites WHERE ProductID = 't'");
  EXPECT_EQ(counts({"Branding", "PayloadData", "DependencyData", "EULA_Files"}), "0000");
  EXPECT_EQ(counts({"SuitePayloads", "EULA_Ref", "EULA_Content", "EULA_Version"}), "1111");
  // With q the last reference goes, and only then the content and the version of the agreement.
  shell("DELETE FROM Payloads");
  EXPECT_EQ(counts({"SuitePayloads", "EULA_Ref", "EULA_Content", "EULA_Version"}), "0000");
}

TEST_F(SchemasTest, ANewMediaDatabaseStaysEmpty) {
  // The open succeeds but makes no table, which is why create() loads version 1 of this schema
  // itself.
  EXPECT_EQ(openStore(file_, gMdbSchemas, schemaTypeMdb).status, tarnOK);
  EXPECT_EQ(counts({"sqlite_master"}), "0");
}

}  // namespace
}  // namespace talvo::test
