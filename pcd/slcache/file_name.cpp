#include "pcd/slcache/file_name.h"

#include "os/base64.h"
#include "pcd/slcache/log.h"

namespace talvo::slcache {
namespace {

constexpr base64::Alphabet kAlphabet('+', '-');
constexpr std::string_view kSuffix = ".slc";

}  // namespace

std::string encodeSubDomainToFileName(std::string_view hive) {
  return base64::encode(hive, kAlphabet).append(kSuffix);
}

bool hasDocumentSuffix(std::string_view fileName) {
  return fileName.size() > kSuffix.size() && fileName.ends_with(kSuffix);
}

std::optional<std::string> decodeSubDomainFromFileName(const std::string& fileName) {
  if (!hasDocumentSuffix(fileName)) return std::nullopt;
  const std::string_view stem(fileName.data(), fileName.size() - kSuffix.size());
  std::string hive = base64::decodeStrictly(stem, kAlphabet);
  if (!hive.empty()) return hive;
  slcLog(Level::info, "Failed to decode subdomain from file name:%s\n", fileName.c_str());
  return std::nullopt;
}

}  // namespace talvo::slcache
