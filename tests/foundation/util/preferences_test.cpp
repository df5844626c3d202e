#include "foundation/util/preferences.h"

#include <cstdlib>

#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

class PreferencesTest : public Sandbox {
 protected:
  void setPreferences(const std::string& json) {
    writeFile(inOwnHome("/Library/Preferences/util_test.json"), json);
  }

  static std::string read(const char* key, std::size_t size = 64) {
    char buffer[64] = "untouched";
    const bool found = readPreferenceValue(key, buffer, size);
    EXPECT_EQ(found, std::string(buffer) != "untouched");
    return found ? buffer : "(none)";
  }
};

TEST_F(PreferencesTest, RendersEachTypeAsText) {
  setPreferences(R"({"s": "text", "i": -42, "f": 1.5, "w": 2.0, "y": true, "n": false, "l": []})");
  const std::pair<const char*, const char*> cases[] = {
      {"s", "text"}, {"i", "-42"}, {"f", "1.500000"}, {"w", "2.000000"},
      {"y", "YES"},  {"n", "NO"},  {"l", "(none)"},   {"absent", "(none)"},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(read(key), text);
  EXPECT_EQ(read("n", 3), "NO");
  EXPECT_EQ(read("n", 2), "(none)");
  EXPECT_EQ(read("i", 3), "(none)");
}

TEST_F(PreferencesTest, TheEnvironmentStandsInOnlyForAMissingPreference) {
  ::setenv("TalvoTestKey", "env", 1);
  EXPECT_EQ(read("TalvoTestKey"), "env");
  EXPECT_EQ(read("TalvoTestKey", 3), "(none)");

  setPreferences(R"({"TalvoTestKey": "preferred"})");
  EXPECT_EQ(read("TalvoTestKey"), "preferred");
  EXPECT_EQ(read("TalvoTestKey", 5), "(none)");

  for (const std::string& damaged : {std::string("[1]"), std::string(100'000, '[')}) {
    setPreferences(damaged);
    EXPECT_EQ(read("TalvoTestKey"), "env");
  }
}

}  // namespace
}  // namespace talvo::test
