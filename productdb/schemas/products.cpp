// The layouts of pcd.db, cache.db and tarn.db.
#include "productdb/schemas/statements.h"
#include "talvo/productdb/schemas.h"

namespace talvo::productdb {
namespace {

// Belongs to the gPcd and gOv lists; the gTarn list does not create it. No column refers to
// another table, so it needs neither checks nor cascades.
constexpr char kDomainData[] =
    "CREATE TABLE domain_data ("
    "domain TEXT NOT NULL, subDomain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, "
    "PRIMARY KEY (domain, subDomain, key));";

// Has the same table name and key column as kTarnPayload, so that the member, constraint and data
// tables below fit either of the two. A list must take exactly one of them.
constexpr char kPcdPayload[] =
    "CREATE TABLE mott_payload ("
    "payloadID TEXT NOT NULL, productFamily TEXT NOT NULL, productName TEXT NOT NULL, "
    "version TEXT NOT NULL, "
    "PRIMARY KEY (payloadID));";

// Differs from kPcdPayload in the signature, which every insert has to supply because it has no
// default and may not be null.
constexpr char kTarnPayload[] =
    "CREATE TABLE mott_payload ("
    "payloadID TEXT NOT NULL, productFamily TEXT NOT NULL, productName TEXT NOT NULL, "
    "version TEXT NOT NULL, signature TEXT NOT NULL, "
    "PRIMARY KEY (payloadID));";

constexpr char kCollection[] =
    "CREATE TABLE mott_collection ("
    "collectionID TEXT NOT NULL, "
    "collectionPayloadID TEXT NOT NULL REFERENCES mott_payload (payloadID) ON DELETE RESTRICT, "
    "tsInstalled INT, tsModified INT, "
    "PRIMARY KEY (collectionID));";

// installState belongs to the membership and not to the payload: one payload in two collections
// has two rows, each with its own state. The default of 0 is the one value that kInstalledGuard
// lets go.
constexpr char kCollectionPayload[] =
    "CREATE TABLE mott_collection_payload ("
    "collectionID TEXT NOT NULL REFERENCES mott_collection (collectionID) ON DELETE CASCADE, "
    "payloadID TEXT NOT NULL REFERENCES mott_payload (payloadID) ON DELETE RESTRICT, "
    "installState INT NOT NULL DEFAULT 0, tsInstalled INTEGER, "
    "PRIMARY KEY (collectionID, payloadID));";

// The type is part of the key, so one pair may hold several constraints: ('A', 'B', 1) and ('A',
// 'B', 2) stand side by side. payloadIDb may name a payload that has no row.
constexpr char kPayloadConstraint[] =
    "CREATE TABLE mott_payload_constraint ("
    "payloadID TEXT NOT NULL REFERENCES mott_payload (payloadID) ON DELETE CASCADE, "
    "payloadIDb TEXT NOT NULL, constraintType INTEGER NOT NULL, "
    "PRIMARY KEY (payloadID, payloadIDb, constraintType));";

constexpr char kCollectionData[] =
    "CREATE TABLE collection_data ("
    "collectionID TEXT NOT NULL REFERENCES mott_collection (collectionID), "
    "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, "
    "PRIMARY KEY (collectionID, domain, key));";

constexpr char kPayloadData[] =
    "CREATE TABLE payload_data ("
    "payloadID TEXT NOT NULL REFERENCES mott_payload (payloadID), "
    "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, "
    "PRIMARY KEY (payloadID, domain, key));";

// The original alone is the key, so it has one upgrade at most. The shortening statements below
// rely on this: looking up a target as an original yields one row or none.
constexpr char kUpgradedPayloads[] =
    "CREATE TABLE upgraded_payloads ("
    "payloadIDOriginal TEXT NOT NULL REFERENCES mott_payload (payloadID), "
    "payloadIDUpgraded TEXT NOT NULL REFERENCES mott_payload (payloadID), "
    "PRIMARY KEY (payloadIDOriginal));";

// clang-format off
constexpr char kPcdPayloadCascade[] = TALVO_CASCADE("mott_payload",
    TALVO_DELETE("mott_collection_payload", "payloadID", "payloadID")
    TALVO_DELETE("mott_payload_constraint", "payloadID", "payloadID")
    TALVO_DELETE("payload_data", "payloadID", "payloadID"));

constexpr char kTarnPayloadCascade[] = TALVO_CASCADE("mott_payload",
    TALVO_DELETE("mott_collection_payload", "payloadID", "payloadID")
    TALVO_DELETE("mott_payload_constraint", "payloadID", "payloadID")
    TALVO_DELETE("payload_data", "payloadID", "payloadID")
    TALVO_DELETE("upgraded_payloads", "payloadIDOriginal", "payloadID")
    TALVO_DELETE("upgraded_payloads", "payloadIDUpgraded", "payloadID"));

// pcd.db also drops every payload that is in no collection; tarn.db keeps those.
constexpr char kPcdCollectionCascade[] = TALVO_CASCADE("mott_collection",
    TALVO_DELETE("mott_collection_payload", "collectionID", "collectionID")
    "DELETE FROM mott_payload WHERE payloadID IN ( SELECT p.payloadID FROM mott_payload p "
    "LEFT JOIN mott_collection_payload pc ON (p.payloadID = pc.payloadID) "
    "WHERE pc.payloadID IS NULL); "
    TALVO_DELETE("collection_data", "collectionID", "collectionID"));

// Here too kInstalledGuard sees each membership go, so a collection with one payload whose
// installState is not 0 stays whole, members and data included.
constexpr char kTarnCollectionCascade[] = TALVO_CASCADE("mott_collection",
    TALVO_DELETE("mott_collection_payload", "collectionID", "collectionID")
    TALVO_DELETE("collection_data", "collectionID", "collectionID"));

// Puts both checks into one trigger, where TALVO_INSERT_CHECK and TALVO_UPDATE_CHECK take a single
// column. The collection is checked first, so a row with two unknown IDs is refused as
// "collectionID is invalid." Both parents must therefore be stored before the membership.
#define TALVO_MEMBER_CHECK(trigger, event)                          \
  TALVO_CHECKING_TRIGGER(trigger, event, "mott_collection_payload", \
      TALVO_CHECK(trigger, "collectionID", "mott_collection")       \
      TALVO_CHECK(trigger, "payloadID", "mott_payload"))
// clang-format on

constexpr char kInstalledGuard[] =
    "CREATE TRIGGER ctd_mott_collection_payload BEFORE DELETE ON mott_collection_payload "
    "FOR EACH ROW WHEN OLD.installState != 0 BEGIN SELECT RAISE(ABORT, "
    "'ctd_mott_collection_payload: Payload must be marked as uninstalled before removing'); END;";

// Points every mapping whose target is itself mapped at that mapping's target.
constexpr char kShortenUpgradeChains[] =
    "UPDATE upgraded_payloads SET payloadIDUpgraded = ("
    "SELECT second_upgraded.payloadIDUpgraded FROM upgraded_payloads AS first_upgraded "
    "INNER JOIN upgraded_payloads AS second_upgraded "
    "ON first_upgraded.payloadIDUpgraded = second_upgraded.payloadIDOriginal "
    "WHERE upgraded_payloads.payloadIDOriginal = first_upgraded.payloadIDOriginal) "
    "WHERE payloadIDOriginal IN ("
    "SELECT first_upgraded.payloadIDOriginal FROM upgraded_payloads AS first_upgraded "
    "INNER JOIN upgraded_payloads AS second_upgraded "
    "ON first_upgraded.payloadIDUpgraded = second_upgraded.payloadIDOriginal);";

// Does the same for one mapping, as soon as it is written.
#define TALVO_SHORTENING_TRIGGER(trigger, event)                                     \
  "CREATE TRIGGER " trigger " AFTER " event                                          \
  " ON upgraded_payloads FOR EACH ROW "                                              \
  "WHEN NEW.payloadIDUpgraded IN (SELECT payloadIDOriginal FROM upgraded_payloads) " \
  "BEGIN UPDATE upgraded_payloads SET payloadIDUpgraded = ("                         \
  "SELECT DISTINCT payloadIDUpgraded FROM upgraded_payloads "                        \
  "WHERE payloadIDOriginal = NEW.payloadIDUpgraded) "                                \
  "WHERE payloadIDOriginal = NEW.payloadIDOriginal; END;"

}  // namespace
}  // namespace talvo::productdb

using namespace talvo::productdb;

// Tables come before the triggers on them, and pcd_meta before its rows. In kPcdCollectionCascade
// the memberships go before the search for payloads without one: if C1 holds P1 and P2, and C2
// holds P2, deleting C1 drops P1 and keeps P2. Dropping P1 fires kPcdPayloadCascade in turn, which
// clears its constraints and data.
const char* const gPcdSchema_v1[] = {
    kMetaTable,
    kPcdPayload,
    kCollection,
    kCollectionPayload,
    kPayloadConstraint,
    kCollectionData,
    kPayloadData,
    kDomainData,
    kPcdPayloadCascade,
    TALVO_INSERT_CHECK("collection_data", "collectionID", "mott_collection"),
    TALVO_UPDATE_CHECK("collection_data", "collectionID", "mott_collection"),
    TALVO_INSERT_CHECK("payload_data", "payloadID", "mott_payload"),
    TALVO_UPDATE_CHECK("payload_data", "payloadID", "mott_payload"),
    kPcdCollectionCascade,
    TALVO_MEMBER_CHECK("cti_mott_collection_payload", "INSERT"),
    TALVO_MEMBER_CHECK("ctu_mott_collection_payload", "UPDATE"),
    kInstalledGuard,
    TALVO_INSERT_CHECK("mott_payload_constraint", "payloadID", "mott_payload"),
    TALVO_UPDATE_CHECK("mott_payload_constraint", "payloadID", "mott_payload"),
    kFirstVersionRow,
    kFirstCompatibilityRow,
    nullptr,
};
// A step without statements still needs its null pointer. makeSchemas records a layout for it as
// well, made by the same statements as that of v1.
const char* const gPcdSchema_v2[] = {nullptr};
const TarniStatementList gPcdSchemas[] = {gPcdSchema_v1, gPcdSchema_v2, nullptr};

const char* const gOvSchema_v1[] = {
    kMetaTable, kDomainData, kFirstVersionRow, kFirstCompatibilityRow, nullptr,
};
const char* const gOvSchema_v2[] = {nullptr};
const TarniStatementList gOvSchemas[] = {gOvSchema_v1, gOvSchema_v2, nullptr};

// Unlike gPcdSchema_v1, this has signatures and upgrade mappings but no domain_data, and takes the
// cascades that match.
const char* const gTarnSchema_v1[] = {
    kMetaTable,
    kTarnPayload,
    kCollection,
    kCollectionPayload,
    kPayloadConstraint,
    kCollectionData,
    kPayloadData,
    kUpgradedPayloads,
    kTarnPayloadCascade,
    TALVO_INSERT_CHECK("collection_data", "collectionID", "mott_collection"),
    TALVO_UPDATE_CHECK("collection_data", "collectionID", "mott_collection"),
    TALVO_INSERT_CHECK("payload_data", "payloadID", "mott_payload"),
    TALVO_UPDATE_CHECK("payload_data", "payloadID", "mott_payload"),
    kTarnCollectionCascade,
    TALVO_MEMBER_CHECK("cti_mott_collection_payload", "INSERT"),
    TALVO_MEMBER_CHECK("ctu_mott_collection_payload", "UPDATE"),
    kInstalledGuard,
    TALVO_INSERT_CHECK("mott_payload_constraint", "payloadID", "mott_payload"),
    TALVO_UPDATE_CHECK("mott_payload_constraint", "payloadID", "mott_payload"),
    kFirstVersionRow,
    kFirstCompatibilityRow,
    nullptr,
};
// Each pass at least doubles how far a mapping reaches along its chain. With A to B, B to C and C
// to D, the first pass brings A at least to C and the second brings it to D, so ten passes settle
// chains of up to 1024 mappings. The triggers come last, or the update trigger would fire for
// every row that the passes change.
const char* const gTarnSchema_v2[] = {
    "UPDATE pcd_meta SET value = 2 WHERE key = 'schema_version';",
    kShortenUpgradeChains,
    kShortenUpgradeChains,
    kShortenUpgradeChains,
    kShortenUpgradeChains,
    kShortenUpgradeChains,
    kShortenUpgradeChains,
    kShortenUpgradeChains,
    kShortenUpgradeChains,
    kShortenUpgradeChains,
    kShortenUpgradeChains,
    TALVO_SHORTENING_TRIGGER("insert_upgraded_payloads", "INSERT"),
    TALVO_SHORTENING_TRIGGER("update_upgraded_payloads", "UPDATE"),
    nullptr,
};
// The steps build on each other, so their order is fixed: v2 updates a row and a table that v1
// creates.
const TarniStatementList gTarnSchemas[] = {gTarnSchema_v1, gTarnSchema_v2, nullptr};
