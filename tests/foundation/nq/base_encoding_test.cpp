#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <stdexcept>

#include "talvo/foundation.h"
#include "tests/foundation/nq/describe.h"

namespace talvo::test {
namespace {

using namespace std::string_literals;

TEST(Codecs, GiveTheVectorsOfRfc4648) {
  const struct {
    std::string bytes, base16, base64;
  } cases[] = {
      {"", "", ""},
      {"f", "66", "Zg=="},
      {"fo", "666F", "Zm8="},
      {"foo", "666F6F", "Zm9v"},
      {"foob", "666F6F62", "Zm9vYg=="},
      {"fooba", "666F6F6261", "Zm9vYmE="},
      {"foobar", "666F6F626172", "Zm9vYmFy"},
  };
  for (const auto& [bytes, base16, base64] : cases) {
    EXPECT_EQ(textOf(base16Encode(regionOf(bytes))), base16 + '\0');
    EXPECT_EQ(textOf(base64Encode(regionOf(bytes))), base64 + '\0');
    EXPECT_EQ(textOf(base16Decode(regionOf(base16))), bytes);
    EXPECT_EQ(textOf(base64Decode(regionOf(base64))), bytes);
  }
}

TEST(Base16, PutsBlanksBetweenGroups) {
  const std::string bytes = "\0\xFF\x7A"s;
  const std::pair<std::uint32_t, std::string> cases[] = {{0, "00FF7A"},  {1, "0 0 F F 7 A"},
                                                         {3, "00F F7A"}, {4, "00FF 7A"},
                                                         {6, "00FF7A"},  {UINT32_MAX, "00FF7A"}};
  for (const auto& [length, expected] : cases) {
    EXPECT_EQ(textOf(base16Encode(regionOf(bytes), length)), expected + '\0');
  }
  EXPECT_EQ(textOf(base16Encode(CMemBlob(), 4)), "\0"s);
}

TEST(Base16, DecodesLeniently) {
  const std::pair<std::string, std::string> cases[] = {{"0 0f\xFF"
                                                        "f\n7a",
                                                        "\0\xFF\x7A"s},
                                                       {"ABC", "\xAB\xC0"},
                                                       {"xyz", ""},
                                                       {"7", "\x70"}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(textOf(base16Decode(regionOf(text))), expected);
  }
}

TEST(Base64, PutsTheSeparatorBetweenLines) {
  const struct {
    std::int32_t length;
    const char* separator;
    std::string expected;
  } cases[] = {
      {4, "\n", "Zm9v\nYg=="}, {7, "\r\n", "Zm9vYg=\r\n="},  {3, "<=>!", "Zm9<=>!vYg<=>!=="},
      {8, "\n", "Zm9vYg=="},   {4, "", "Zm9vYg=="},          {4, nullptr, "Zm9vYg=="},
      {-4, "\n", "Zm9vYg=="},  {0, "unchecked", "Zm9vYg=="},
  };
  for (const auto& [length, separator, expected] : cases) {
    const CMemBlob text = base64Encode(regionOf("foob"), length, separator);
    EXPECT_EQ(textOf(text), expected + '\0');
    EXPECT_EQ(text.capacity(), text.length());
  }
}

TEST(Base64DeathTest, ASeparatorThatWouldBeDecodedEndsTheProcess) {
  const testing::KilledBySignal aborted(SIGABRT);
  EXPECT_EXIT(base64Encode(CConstMem(), 4, "\n_"), aborted, "nq_assert");
  EXPECT_EXIT(base64Encode(CConstMem(), -4, "a"), aborted, "nq_assert");
}

TEST(Base64, DecodesLeniently) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zm 9v", "foo"},
      {"=Zm9v===", "foo"},
      {"Z\xFFm\0009v"s, "foo"},
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"+/+/-_-_", "\xFB\xFF\xBF\xFB\xFF\xBF"},
      {"Zg==Zg==", "f\x06`"},
      {"Zm9vZ", ""},
      {"Zm9vZ===", ""},
      {"Z", ""},
      {" \n", ""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(textOf(base64Decode(regionOf(text))), expected) << text;
  }
}

TEST(Codecs, DecodeWhatTheyEncode) {
  CMemBlob bytes;
  for (std::int32_t count = 0; count < 800; ++count) {
    const std::int32_t lineLength = count % 80;
    ASSERT_EQ(textOf(base16Decode(base16Encode(bytes, lineLength))), textOf(bytes));
    ASSERT_EQ(textOf(base64Decode(base64Encode(bytes, lineLength, "\r\n"))), textOf(bytes));
    bytes += static_cast<unsigned char>(count * 37);
  }
}

class FailingRegion : public IConstMem {
 public:
  explicit FailingRegion(std::function<void()> fail) : fail_(std::move(fail)) {}

  const unsigned char* data() const override {
    fail_();
    return nullptr;
  }
  std::uint32_t length() const override { return 1; }

 private:
  std::function<void()> fail_;
};

TEST(Codecs, ReportAFailingSourceAsTheirOwnFailure) {
  const std::pair<CMemBlob (*)(const IConstMem&), std::string> cases[] = {
      {base16Encode, "Simple 0x1000000e BaseEncoding:101"},
      {[](const IConstMem& source) { return base16Encode(source, 2); },
       "Simple 0x1000000e BaseEncoding:138"},
      {base16Decode, "Simple 0x1000000f BaseEncoding:199"},
      {[](const IConstMem& source) { return base64Encode(source); },
       "Simple 0x1000000e BaseEncoding:357"},
      {base64Decode, "Simple 0x1000000f BaseEncoding:445"},
  };
  const FailingRegion chained([] { throw PlatformException(5, "host", 9); });
  const FailingRegion foreign([] { throw std::runtime_error("gone"); });
  for (const auto& row : cases) {
    EXPECT_EQ(thrownBy([&] { row.first(chained); }), row.second + " < Platform 0x5 host:9");
    EXPECT_EQ(thrownBy([&] { row.first(foreign); }), row.second);
  }
}

TEST(Codecs, RefuseAnEncodingThatIsTooLongForABlob) {
  const auto failureAt = [](const std::string& line) {
    return "Simple 0x1000000e BaseEncoding:" + line + " < Simple 0x10000002 NQ_MemImpl:90";
  };
  // None of the bytes that these claim to hold may be read.
  const auto gibibytes = [](std::uint32_t count) { return CConstMem("", count << 30); };
  EXPECT_EQ(thrownBy([&] { base16Encode(gibibytes(2)); }), failureAt("101"));
  EXPECT_EQ(thrownBy([&] { base16Encode(gibibytes(1), 1); }), failureAt("138"));
  EXPECT_EQ(thrownBy([&] { base64Encode(gibibytes(3)); }), failureAt("357"));
  EXPECT_EQ(thrownBy([&] { base64Encode(gibibytes(1), 1, "\r\n\t"); }), failureAt("357"));
}

}  // namespace
}  // namespace talvo::test
