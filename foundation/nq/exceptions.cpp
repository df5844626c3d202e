#include "talvo/foundation/exceptions.h"

#include "foundation/nq/places.h"
#include "os/assertion.h"

using talvo::nq::kAssertionReport;

namespace {

template <typename Exception>
bool hasCode(const ChainedException& candidate, std::uint32_t code) {
  const auto* coded = dynamic_cast<const Exception*>(&candidate);
  return coded != nullptr && coded->code() == code;
}

}  // namespace

CErr::CErr(const char* file, std::int32_t line) noexcept : file_(file), line_(line) {}

void CErr::accept(BaseVisitor& visitor) {
  acceptImpl(*this, visitor);
}

ChainedException* CErr::clone() const {
  return new CErr(*this);
}

void CErr::accept(BaseVisitor& visitor) const {
  acceptImpl(*this, visitor);
}

SimpleException::SimpleException(std::uint32_t code, const char* file, std::int32_t line) noexcept
    : CErr(file, line), code_(code) {}

void SimpleException::accept(BaseVisitor& visitor) {
  acceptImpl(*this, visitor);
}

ChainedException* SimpleException::clone() const {
  return new SimpleException(*this);
}

void SimpleException::accept(BaseVisitor& visitor) const {
  acceptImpl(*this, visitor);
}

bool SimpleException::isDuplicateOf(const ChainedException& other) const {
  return hasCode<SimpleException>(other, code());
}

PlatformException::PlatformException(std::uint32_t code, const char* file,
                                     std::int32_t line) noexcept
    : SimpleException(code, file, line) {}

void PlatformException::accept(BaseVisitor& visitor) {
  acceptImpl(*this, visitor);
}

ChainedException* PlatformException::clone() const {
  return new PlatformException(*this);
}

void PlatformException::accept(BaseVisitor& visitor) const {
  acceptImpl(*this, visitor);
}

bool PlatformException::isDuplicateOf(const ChainedException& other) const {
  return hasCode<PlatformException>(other, code());
}

void throwWithChain(std::uint32_t code, const char* file, std::int32_t line,
                    const ChainedException& cause) {
  SimpleException exception(code, file, line);
  exception.attachChain(cause);
  throw exception;
}

void ensure(bool condition, std::uint32_t code, const char* file, std::int32_t line) {
  if (!condition) throw SimpleException(code, file, line);
}

void ensure(bool condition, std::uint32_t innerCode, std::uint32_t outerCode, const char* file,
            std::int32_t line) {
  if (!condition) throwWithChain(outerCode, file, line, SimpleException(innerCode, file, line));
}

void nq_assert(const char* /*expression*/, const char* /*file*/, std::uint32_t /*line*/) {
  talvo::os::failAssertion("false", "nq_assert", kAssertionReport.file, kAssertionReport.line);
}
