// The layout of a payload database.
#include "productdb/schemas/statements.h"
#include "talvo/productdb/schemas.h"

namespace talvo::productdb {
namespace {

// Only PayloadID and installState can never be null. A row may lack family, name or version, which
// mott_payload in products.cpp refuses.
constexpr char kPayloads[] =
    "CREATE TABLE payloads ("
    "PayloadID TEXT NOT NULL, productFamily TEXT, productName TEXT, version TEXT, signature TEXT, "
    "installState INT NOT NULL DEFAULT 0, installTime INT, "
    "PRIMARY KEY (PayloadID));";

// The key is the pair alone, so one payload has at most one type towards another: after ('A', 'B',
// 2), a row ('A', 'B', 1) is refused. PayloadIDb carries no reference, so it may name a payload
// that has no row here.
constexpr char kDependencies[] =
    "CREATE TABLE dependencies ("
    "PayloadID TEXT NOT NULL REFERENCES payloads (PayloadID) ON DELETE CASCADE, "
    "PayloadIDb TEXT NOT NULL, "
    "type INTEGER NOT NULL REFERENCES dependency_type (type), "
    "PRIMARY KEY (PayloadID, PayloadIDb));";

constexpr char kDependencyType[] =
    "CREATE TABLE dependency_type ("
    "type INTEGER NOT NULL, description TEXT NOT NULL, "
    "PRIMARY KEY (type));";

constexpr char kPayloadData[] =
    "CREATE TABLE payload_data ("
    "PayloadID TEXT NOT NULL REFERENCES payloads (PayloadID), "
    "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, "
    "PRIMARY KEY (PayloadID, domain, key));";

// One original may have several upgrades here, since the key is the pair; the table of the same
// name in products.cpp allows only one. The original needs no row in payloads.
constexpr char kUpgradedPayloads[] =
    "CREATE TABLE upgraded_payloads ("
    "payloadIDOriginal TEXT NOT NULL, "
    "payloadIDUpgraded TEXT NOT NULL REFERENCES payloads (PayloadID), "
    "PRIMARY KEY (payloadIDOriginal, payloadIDUpgraded));";

// There is no key, so the same action can be recorded any number of times.
constexpr char kUserActions[] =
    "CREATE TABLE user_actions (product_id TEXT NOT NULL, actor TEXT, time_action TEXT NOT NULL);";

// clang-format off
constexpr char kPayloadsCascade[] = TALVO_CASCADE("payloads",
    TALVO_DELETE("dependencies", "PayloadID", "PayloadID")
    TALVO_DELETE("payload_data", "PayloadID", "PayloadID"));
// clang-format on

}  // namespace
}  // namespace talvo::productdb

using namespace talvo::productdb;

// The order matters: SQLite refuses a trigger on a table that does not exist yet, and the rows at
// the end need pcd_meta and dependency_type. The null pointer ends the list for loops such as the
// one in makeSchemas.
const char* const gpdbSchema_v1[] = {
    kMetaTable,
    kPayloads,
    kDependencies,
    kDependencyType,
    kPayloadData,
    kUpgradedPayloads,
    kUserActions,
    kPayloadsCascade,
    TALVO_INSERT_CHECK("dependencies", "PayloadID", "payloads"),
    TALVO_UPDATE_CHECK("dependencies", "PayloadID", "payloads"),
    TALVO_INSERT_CHECK("payload_data", "PayloadID", "payloads"),
    TALVO_UPDATE_CHECK("payload_data", "PayloadID", "payloads"),
    kFirstVersionRow,
    kFirstCompatibilityRow,
    "INSERT INTO dependency_type VALUES (0,'Conflicts')",
    "INSERT INTO dependency_type VALUES (1,'Upgrades')",
    "INSERT INTO dependency_type VALUES (2,'Requires')",
    "INSERT INTO dependency_type VALUES (3,'Required')",
    "INSERT INTO dependency_type VALUES (4,'Critical')",
    "INSERT INTO dependency_type VALUES (5,'Recommended')",
    "INSERT INTO dependency_type VALUES (6,'loadPatch')",
    "INSERT INTO dependency_type VALUES (7,'loadLangPack')",
    nullptr,
};
const TarniStatementList gPdbSchemas[] = {gpdbSchema_v1, nullptr};
