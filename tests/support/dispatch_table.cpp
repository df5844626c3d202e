#include "tests/support/dispatch_table.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace talvo::test {
namespace {

constexpr const char* kScript = TALVO_SOURCE_DIR "/scripts/sign-dispatch-table";
constexpr const char* kPrivateKey = TALVO_DEVELOPMENT_PRIVATE_KEY;

std::string inSandbox(const char* path) {
  return std::string(std::getenv("TALVO_ROOT")) + path;
}

}  // namespace

std::string developmentKeyPath() {
  return kPrivateKey;
}

std::string signDispatchTable(std::string_view table) {
  const std::string path = inSandbox("/table-to-sign.xml");
  writeFile(path, table);
  ChildProcess script([&] {
    ::execl(kScript, kScript, kPrivateKey, path.c_str(), nullptr);
    ADD_FAILURE() << "cannot run " << kScript;
  });
  if (!script.succeeded()) throw std::runtime_error("the table was not signed");
  std::string text = readFile(path);
  std::filesystem::remove(path);
  return text;
}

std::string installDispatchTable(const std::map<std::string, std::string>& endpoints) {
  std::string table = R"(<DispatchInfo version="1.0"><DispatchTable version="1.0">)";
  table += R"(<Table scope="GM">)";
  for (const auto& [name, address] : endpoints) {
    table += "<" + name + "><![CDATA[" + address + "]]></" + name + ">";
  }
  table += "</Table></DispatchTable></DispatchInfo>";

  std::string path = inSandbox("/var/lib/Talvo/WEXA/Mirel/Z3/dispatchtable.xml");
  writeFile(path, signDispatchTable(table));
  return path;
}

}  // namespace talvo::test
