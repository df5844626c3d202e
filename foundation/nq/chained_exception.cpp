#include "talvo/foundation/chained_exception.h"

#include <new>
#include <utility>

#include "foundation/nq/places.h"
#include "talvo/foundation/exceptions.h"

using talvo::nq::kPastChainEnd;

namespace {

void destroyChain(ChainedException* head) noexcept {
  if (head == &ChainingFailure::getInstance()) return;
  try {
    delete head;
  } catch (...) {
    // Chains are destroyed while the stack unwinds, where a second exception ends the process.
  }
}

}  // namespace

ExceptionChainIterator& ExceptionChainIterator::operator++() {
  if (current_ != nullptr) current_ = current_->cause_;
  return *this;
}

ExceptionChainIterator ExceptionChainIterator::operator++(int) {
  const ExceptionChainIterator former = *this;
  ++*this;
  return former;
}

const ChainedException& ExceptionChainIterator::operator*() const {
  if (current_ == nullptr) nq_assert("false", kPastChainEnd.file, kPastChainEnd.line);
  return *current_;
}

const ChainedException* ExceptionChainIterator::operator->() const {
  return &**this;
}

ChainedException::ChainedException(const ChainedException& other) noexcept
    : cause_(other.cause_ != nullptr ? other.cause_->safeClone() : nullptr) {}

ChainedException::~ChainedException() noexcept(false) {
  destroyChain(cause_);
}

void ChainedException::accept(BaseVisitor& visitor) {
  acceptImpl(*this, visitor);
}

void ChainedException::accept(BaseVisitor& visitor) const {
  acceptImpl(*this, visitor);
}

bool ChainedException::isDuplicateOf(const ChainedException& /*other*/) const {
  return false;
}

ChainedException* ChainedException::safeClone() const noexcept {
  try {
    return clone();
  } catch (...) {
    return &ChainingFailure::getInstance();
  }
}

void ChainedException::attachChain(const ChainedException& cause) {
  // A cause behind the shared instance would turn up in every chain that ends in it.
  if (dynamic_cast<ChainingFailure*>(this) != nullptr) return;
  replaceCause(cause.safeClone());
  dropDuplicates();
}

const ChainedException& ChainedException::getRootCause() const {
  const ChainedException* last = this;
  while (last->cause_ != nullptr) last = last->cause_;
  return *last;
}

ExceptionChainIterator ChainedException::beginChain() const {
  return ExceptionChainIterator(this);
}

ExceptionChainIterator ChainedException::endChain() const {
  return ExceptionChainIterator(nullptr);
}

void ChainedException::replaceCause(ChainedException* cause) noexcept {
  destroyChain(std::exchange(cause_, cause));
}

void ChainedException::dropDuplicates() {
  ChainedException* kept = this;
  while (ChainedException* next = kept->cause_) {
    if (next->isDuplicateOf(*this) && isDuplicateOf(*next)) {
      kept->replaceCause(std::exchange(next->cause_, nullptr));
    } else {
      kept = next;
    }
  }
}

ChainingFailure& ChainingFailure::getInstance() noexcept {
  // Not on the heap, since it is wanted when memory has run out. Not destroyed either: it owns
  // nothing, and chains that a host keeps in statics may still end in it.
  alignas(ChainingFailure) static std::byte room[sizeof(ChainingFailure)];
  static auto* const instance = new (room) ChainingFailure;
  return *instance;
}

void ChainingFailure::accept(BaseVisitor& visitor) {
  acceptImpl(*this, visitor);
}

ChainedException* ChainingFailure::clone() const {
  return &getInstance();
}

void ChainingFailure::accept(BaseVisitor& visitor) const {
  acceptImpl(*this, visitor);
}

bool ChainingFailure::isDuplicateOf(const ChainedException& other) const {
  return &other == &getInstance();
}
