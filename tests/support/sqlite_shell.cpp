#include "tests/support/sqlite_shell.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace talvo::test {
namespace {

std::string shellWord(const std::string& text) {
  std::string word = " '";
  for (const char character : text) word += character == '\'' ? "'\\''" : std::string(1, character);
  return word + '\'';
}

}  // namespace

std::string sqliteShell(const std::string& database, const std::string& statements) {
  const std::string command =
      "sqlite3 -batch -init /dev/null" + shellWord(database) + shellWord(statements) + " 2>&1";
  std::FILE* shell = ::popen(command.c_str(), "r");
  if (shell == nullptr) throw std::system_error(errno, std::generic_category(), command);
  std::string output;
  for (int next = 0; (next = std::fgetc(shell)) != EOF;) output += static_cast<char>(next);
  ::pclose(shell);
  if (output.ends_with('\n')) output.pop_back();
  return output;
}

}  // namespace talvo::test
