// How the operating-system layer reports failure. Nothing in os/ throws, except for want of memory.
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace talvo::os {

// Success, or the error number of a failure. True means success.
class [[nodiscard]] Status {
 public:
  Status() = default;
  explicit Status(std::errc error) : number_(static_cast<int>(error)) {}

  // The failure of the system call that was just made.
  static Status lastError() { return Status(static_cast<std::errc>(errno)); }
  // The outcome of a system call that answers -1 when it fails.
  static Status of(long answer) { return answer == -1 ? lastError() : Status(); }

  explicit operator bool() const { return number_ == 0; }
  bool is(std::errc error) const { return number_ == static_cast<int>(error); }

  // For messages.
  int number() const { return number_; }
  std::string text() const { return std::generic_category().message(number_); }

 private:
  int number_ = 0;
};

// A value, or the failure that stands in its place. Converts from either.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Status failure) : status_(failure) {}

  explicit operator bool() const { return value_.has_value(); }
  Status status() const { return status_; }

  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace talvo::os
