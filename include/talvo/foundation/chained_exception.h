// Exceptions that carry their causes. They do not derive from std::exception: catch them as
// ChainedException, or as one of the classes of talvo/foundation/exceptions.h. An exception is used
// by one thread at a time.
#pragma once

#include <cstddef>
#include <iterator>

#include "talvo/export.h"
#include "talvo/foundation/visitor.h"

class ChainedException;

// Walks a chain from the newest exception to the root cause. It owns nothing.
class TALVO_API ExceptionChainIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = ChainedException;
  using difference_type = std::ptrdiff_t;
  using pointer = const ChainedException*;
  using reference = const ChainedException&;

  // Null is the position past the end.
  explicit ExceptionChainIterator(const ChainedException* current = nullptr) : current_(current) {}

  // Past the end, both stay there.
  ExceptionChainIterator& operator++();
  ExceptionChainIterator operator++(int);

  bool operator==(const ExceptionChainIterator& other) const { return current_ == other.current_; }
  bool operator!=(const ExceptionChainIterator& other) const { return current_ != other.current_; }

  // Past the end, both end the process.
  const ChainedException& operator*() const;
  const ChainedException* operator->() const;

 private:
  const ChainedException* current_;
};

// The head of a chain. It owns private copies of its causes. Copying never throws: where a cause
// cannot be copied, the copied chain ends in the ChainingFailure instance.
//
// A host's own class overrides `clone`, and both forms of `accept` to be visited as itself.
class TALVO_API ChainedException : public BaseVisitable {
 public:
  // Throws nothing itself. A derived class's destructor may, and the chain that owns such an
  // exception swallows that.
  virtual ~ChainedException() noexcept(false);

  ChainedException& operator=(const ChainedException&) = delete;

  virtual void accept(BaseVisitor& visitor);
  // A copy of the exception and its chain, which the caller deletes unless it is the
  // ChainingFailure instance.
  virtual ChainedException* clone() const = 0;
  virtual void accept(BaseVisitor& visitor) const;
  // Whether the other exception says nothing that this one does not. False unless overridden.
  virtual bool isDuplicateOf(const ChainedException& other) const;

  // `clone`, or the ChainingFailure instance when that throws.
  ChainedException* safeClone() const noexcept;

  // Replaces the causes by a copy of `cause` and its chain, less every exception of which this one
  // is a duplicate and which is a duplicate of this one. `cause` may belong to the replaced chain.
  void attachChain(const ChainedException& cause);

  // The last exception of the chain: this one when it has no cause.
  const ChainedException& getRootCause() const;

  // The chain begins with this exception.
  ExceptionChainIterator beginChain() const;
  ExceptionChainIterator endChain() const;

 protected:
  ChainedException() = default;
  ChainedException(const ChainedException& other) noexcept;

 private:
  friend class ExceptionChainIterator;

  void replaceCause(ChainedException* cause) noexcept;
  void dropDuplicates();

  ChainedException* cause_ = nullptr;  // Owned, unless it is the ChainingFailure instance.
};

// Stands in a chain for the causes that could not be copied. All chains share one instance, which
// nobody owns. It never has a cause: attachChain leaves it alone.
class TALVO_API ChainingFailure : public ChainedException {
 public:
  // Needs no memory. Any thread, also while the process exits.
  static ChainingFailure& getInstance() noexcept;

  void accept(BaseVisitor& visitor) override;
  // Answers the instance.
  ChainedException* clone() const override;
  void accept(BaseVisitor& visitor) const override;
  // True for the instance.
  bool isDuplicateOf(const ChainedException& other) const override;

 private:
  ChainingFailure() = default;
};
