// The chained exceptions that say where and what went wrong, and the ways to raise them.
#pragma once

#include <cstdint>

#include "talvo/export.h"
#include "talvo/foundation/chained_exception.h"

// The codes of the SimpleExceptions that the library throws.
inline constexpr std::uint32_t kNqAllocationFailed = 0x10000002;
inline constexpr std::uint32_t kNqEncodingFailed = 0x1000000e;
inline constexpr std::uint32_t kNqDecodingFailed = 0x1000000f;

// An exception with the place that raised it. Wherever this header takes a `file`, the text is not
// copied and must outlive every copy of the exception.
class TALVO_API CErr : public ChainedException {
 public:
  CErr(const char* file, std::int32_t line) noexcept;

  const char* file() const { return file_; }
  std::int32_t line() const { return line_; }

  void accept(BaseVisitor& visitor) override;
  ChainedException* clone() const override;
  void accept(BaseVisitor& visitor) const override;

 private:
  const char* file_;
  std::int32_t line_;
};

class TALVO_API SimpleException : public CErr {
 public:
  SimpleException(std::uint32_t code, const char* file, std::int32_t line) noexcept;

  std::uint32_t code() const { return code_; }

  void accept(BaseVisitor& visitor) override;
  ChainedException* clone() const override;
  void accept(BaseVisitor& visitor) const override;
  // True for a SimpleException, of this or a derived class, with the same code.
  bool isDuplicateOf(const ChainedException& other) const override;

 private:
  std::uint32_t code_;
};

// For hosts, whose codes from the operating system are thus not mistaken for the library's.
class TALVO_API PlatformException : public SimpleException {
 public:
  PlatformException(std::uint32_t code, const char* file, std::int32_t line) noexcept;

  void accept(BaseVisitor& visitor) override;
  ChainedException* clone() const override;
  void accept(BaseVisitor& visitor) const override;
  // True for a PlatformException with the same code.
  bool isDuplicateOf(const ChainedException& other) const override;
};

// Throws a SimpleException to which `cause` is attached.
[[noreturn]] TALVO_API void throwWithChain(std::uint32_t code, const char* file, std::int32_t line,
                                           const ChainedException& cause);

// Throws a SimpleException unless the condition holds.
TALVO_API void ensure(bool condition, std::uint32_t code, const char* file, std::int32_t line);

// The same with the outer code, caused by a SimpleException with the inner code if they differ.
TALVO_API void ensure(bool condition, std::uint32_t innerCode, std::uint32_t outerCode,
                      const char* file, std::int32_t line);

// Ends the process as a failed assertion. The report is always the same: it names this function,
// not the arguments.
[[noreturn]] TALVO_API void nq_assert(const char* expression, const char* file, std::uint32_t line);
