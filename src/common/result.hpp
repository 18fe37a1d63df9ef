// Errors as values: every probe, check and backend call returns one of these
// instead of throwing across a module boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace pelmo {

// A failure with the text that the system shows or logs.
struct Error {
  std::string text;
};

// Either a value or an Error. Accessing the wrong alternative is a programming
// error (std::bad_variant_access), never a run-time outcome.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
  [[nodiscard]] const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Success without a value.
struct Ok {};
using Status = Result<Ok>;

}  // namespace pelmo
