// A hive's file is named by its base64 form, with "-" in the place of "/", and ".slc".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvo::slcache {

// The one hive whose file is not hidden.
inline constexpr const char* kFeaturesHive = "__slc_features__";

std::string encodeSubDomainToFileName(std::string_view hive);

// Whether the name is something followed by ".slc".
bool hasDocumentSuffix(std::string_view fileName);

// Empty for a name that is no document's.
std::optional<std::string> decodeSubDomainFromFileName(const std::string& fileName);

}  // namespace talvo::slcache
