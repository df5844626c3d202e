// The layout of a media database.
#include "productdb/schemas/statements.h"
#include "talvo/productdb/schemas.h"

namespace talvo::productdb {
namespace {

constexpr char kSuites[] =
    "CREATE TABLE Suites ("
    "ProductID TEXT NOT NULL, group_name TEXT NOT NULL, group_family TEXT NOT NULL, "
    "display_name TEXT NOT NULL, "
    "PRIMARY KEY (ProductID));";

constexpr char kSuitePayloads[] =
    "CREATE TABLE SuitePayloads ("
    "ProductID TEXT NOT NULL REFERENCES Suites (ProductID), "
    "PayloadID TEXT NOT NULL REFERENCES Payloads (PayloadID), "
    "PRIMARY KEY (ProductID, PayloadID));";

constexpr char kPayloads[] =
    "CREATE TABLE Payloads ("
    "PayloadID TEXT NOT NULL, payload_family TEXT NOT NULL, payload_name TEXT NOT NULL, "
    "payload_version TEXT NOT NULL, payload_type TEXT NOT NULL, "
    "PRIMARY KEY (PayloadID));";

constexpr char kBranding[] =
    "CREATE TABLE Branding ("
    "ProductID TEXT NOT NULL REFERENCES Suites (ProductID), "
    "resource_type TEXT NOT NULL, resource_data TEXT NOT NULL, "
    "PRIMARY KEY (ProductID, resource_type));";

constexpr char kPayloadData[] =
    "CREATE TABLE PayloadData ("
    "PayloadID TEXT NOT NULL REFERENCES Payloads (PayloadID), "
    "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, "
    "PRIMARY KEY (PayloadID, domain, key));";

constexpr char kDependencyData[] =
    "CREATE TABLE DependencyData ("
    "PayloadID TEXT NOT NULL REFERENCES Payloads (PayloadID), "
    "PayloadIDb TEXT, type TEXT NOT NULL, product_family TEXT, product_name TEXT, version TEXT, "
    "PRIMARY KEY (PayloadID, PayloadIDb, type, product_family, product_name, version));";

constexpr char kEulaFiles[] =
    "CREATE TABLE EULA_Files ("
    "productID TEXT NOT NULL, langCode TEXT NOT NULL, eula TEXT NOT NULL, "
    "PRIMARY KEY (productID, langCode));";

// clang-format off
constexpr char kSuitesCascade[] = TALVO_CASCADE("Suites",
    TALVO_DELETE("SuitePayloads", "ProductID", "ProductID"));

constexpr char kPayloadsCascade[] = TALVO_CASCADE("Payloads",
    TALVO_DELETE("DependencyData", "PayloadID", "PayloadID")
    TALVO_DELETE("PayloadData", "PayloadID", "PayloadID")
    TALVO_DELETE("Branding", "ProductID", "PayloadID")
    TALVO_DELETE("EULA_Files", "ProductID", "PayloadID")
    TALVO_DELETE("SuitePayloads", "PayloadID", "PayloadID"));
// clang-format on

// From version 2 on, the text of an agreement is stored once, while something refers to it.

constexpr char kLateMetaTable[] = "CREATE TABLE IF NOT EXISTS " TALVO_META_TABLE;

constexpr char kEulaRef[] =
    "CREATE TABLE IF NOT EXISTS EULA_Ref ("
    "productID TEXT NOT NULL, langCode TEXT NOT NULL, eula_hash TEXT NOT NULL, "
    "PRIMARY KEY (productID, langCode));";

constexpr char kEulaContent[] =
    "CREATE TABLE IF NOT EXISTS EULA_Content ("
    "eula_hash TEXT NOT NULL, Content TEXT NOT NULL, "
    "PRIMARY KEY (eula_hash));";

constexpr char kEulaVersion[] =
    "CREATE TABLE IF NOT EXISTS EULA_Version ("
    "eula_hash TEXT NOT NULL, Version TEXT NOT NULL, Reserved TEXT, "
    "PRIMARY KEY (eula_hash));";

constexpr char kEulaRefCleanup[] =
    "CREATE TRIGGER IF NOT EXISTS ctd_Payloads_v2 BEFORE DELETE ON Payloads FOR EACH ROW BEGIN "
    "DELETE FROM EULA_Ref WHERE productID = OLD.PayloadID; END;";

constexpr char kEulaContentCleanup[] =
    "CREATE TRIGGER IF NOT EXISTS ctd_eula_content AFTER DELETE ON EULA_Ref BEGIN "
    "DELETE FROM EULA_Content WHERE eula_hash not in (SELECT eula_hash FROM EULA_Ref); END;";

constexpr char kEulaVersionCleanup[] =
    "CREATE TRIGGER IF NOT EXISTS ctd_eula_version AFTER DELETE ON EULA_Content BEGIN "
    "DELETE FROM EULA_Version WHERE eula_hash not in (SELECT eula_hash FROM EULA_Content); END;";

constexpr char kCompatibilityRow[] =
    "INSERT OR REPLACE INTO pcd_meta (key, value) VALUES ('schema_compatibility_version', 1);";

}  // namespace
}  // namespace talvo::productdb

using namespace talvo::productdb;

const char* const gmediadbSchema_v1[] = {
    kSuites,
    kSuitePayloads,
    kPayloads,
    kBranding,
    kPayloadData,
    kDependencyData,
    kEulaFiles,
    kSuitesCascade,
    kPayloadsCascade,
    TALVO_INSERT_CHECK("PayloadData", "PayloadID", "Payloads"),
    TALVO_UPDATE_CHECK("PayloadData", "PayloadID", "Payloads"),
    TALVO_INSERT_CHECK("DependencyData", "PayloadID", "Payloads"),
    TALVO_UPDATE_CHECK("DependencyData", "PayloadID", "Payloads"),
    nullptr,
};
const char* const gmediadbSchema_v2[] = {
    kLateMetaTable,
    kEulaRef,
    kEulaContent,
    kEulaRefCleanup,
    kEulaContentCleanup,
    "INSERT OR REPLACE INTO pcd_meta (key, value) VALUES ('schema_version', 2);",
    kCompatibilityRow,
    nullptr,
};
const char* const gmediadbSchema_v3[] = {
    kEulaVersion,
    kEulaVersionCleanup,
    "INSERT OR REPLACE INTO pcd_meta (key, value) VALUES ('schema_version', 3);",
    kCompatibilityRow,
    nullptr,
};
const TarniStatementList gMdbSchemas[] = {gmediadbSchema_v1, gmediadbSchema_v2, gmediadbSchema_v3,
                                          nullptr};
