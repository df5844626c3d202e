/*
 * Turns one member of a JSON file into a typed value. A missing folder or file, or bad JSON,
 * becomes null and so an empty answer.
 */
#include "os/preferences.h"

#include <json/json.h>

#include "os/file.h"
#include "os/folders.h"
#include "os/host.h"
#include "os/path.h"

namespace talvo::os {
namespace {

Json::Value loadPreferences() {
  const auto library = findFolder(UserFolder::library, effectiveUser(), IfMissing::fail);
  const auto executable = executablePath();
  if (!library || !executable) return {};
  const auto text =
      readFile(*library + "/Preferences/" + baseName(*executable) + ".json", Links::follow);
  if (!text) return {};

  try {
    Json::Value root;
    // get() throws on a root that is neither an object nor null.
    return Json::Reader().parse(*text, root) && root.isObject() ? root : Json::Value();
  } catch (const Json::Exception&) {  // Nested too deeply.
    return {};
  }
}

}  // namespace

std::optional<Preference> hostPreference(const std::string& key) {
  const Json::Value value = loadPreferences().get(key, Json::Value());
  if (value.isNull()) return std::nullopt;
  if (value.isString()) return value.asString();
  if (value.isBool()) return value.asBool();
  // The exact type is asked first because isInt64() also accepts a real such as 3.0.
  if (value.type() == Json::realValue) return value.asDouble();
  if (value.isInt64()) return value.asInt64();
  return std::monostate();
}

}  // namespace talvo::os
