#include "foundation/services/service_loader.h"

#include <dlfcn.h>

#include <filesystem>

#include "talvo/foundation.h"
#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using ServiceLoaderTest = Sandbox;

TEST_F(ServiceLoaderTest, ListsExistingFoldersOnceInTheirOrder) {
  makeFolders(inOwnHome("/Library/Frameworks"));
  makeFolders(at("/usr/lib"));
  ServiceLoader::Shutdown();
  ServiceLoader* loader = ServiceLoader::Instance();
  loader->AddSearchPath(at("/usr/../usr/lib"));
  loader->AddSearchPath(at("/missing"));

  // Here the executable is the library's image, and the folder around the bundle is its "..".
  const auto own = std::filesystem::canonical("/proc/self/exe").parent_path();
  EXPECT_THAT(loader->searchPaths(),
              testing::ElementsAre(own, own.parent_path(), canonical(own / "../../.."),
                                   inOwnHome("/Library/Frameworks"), at("/usr/lib")));
  EXPECT_EQ(ServiceLoader::Instance(), loader);
}

TEST_F(ServiceLoaderTest, OnlyEarlyWarningsReachTheStandardErrorStream) {
  testing::internal::CaptureStderr();
  const ServiceLoader early;
  early.Log(kKestraLogError, nullptr, "error %d", 2);
  early.Log(kKestraLogInformational, nullptr, "information");
  ServiceLoader::Instance()->Log(kKestraLogError, nullptr, "late error");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ServiceLoader: error 2\n");
}

TEST_F(ServiceLoaderTest, ClosesALibraryAndForgetsItsSymbols) {
  constexpr char kName[] = "libBrokenLocale.so.1";  // Part of the C library; nothing links it.
  ServiceLibrary library{"test", kName, ::dlopen(kName, RTLD_NOW), {{"symbol", nullptr}}};
  ASSERT_NE(library.handle, nullptr);

  ServiceLoader::Instance()->CloseLibrary(library);
  EXPECT_EQ(library.handle, nullptr);
  EXPECT_TRUE(library.symbols.empty());
  EXPECT_EQ(::dlopen(kName, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
}  // namespace talvo::test
