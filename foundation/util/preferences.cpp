/*
 * Looks a key up among the host's preferences, then in the environment, and copies the value out
 * as text.
 */
#include "foundation/util/preferences.h"

#include <optional>
#include <string>

#include "foundation/util/strings.h"
#include "os/host.h"
#include "os/preferences.h"

namespace talvo {
namespace {

struct AsText {
  using Text = std::optional<std::string>;

  // A preference of another kind has no text, and since it exists, the environment is not asked
  // either.
  Text operator()(std::monostate /*other*/) const { return std::nullopt; }
  Text operator()(const std::string& text) const { return text; }
  Text operator()(std::int64_t number) const { return std::to_string(number); }
  Text operator()(double number) const { return std::to_string(number); }
  Text operator()(bool flag) const { return flag ? "YES" : "NO"; }
};

}  // namespace

bool readPreferenceValue(const char* key, char* buffer, std::size_t size) {
  if (key == nullptr || buffer == nullptr) return false;
  const auto preference = os::hostPreference(key);
  const auto text = preference ? std::visit(AsText(), *preference) : os::environmentValue(key);
  // Checked first because safeStrCopy would cut the text: "YES" needs a buffer of 4.
  if (!text || text->size() >= size) return false;
  safeStrCopy(buffer, size, text->c_str());
  return true;
}

}  // namespace talvo
