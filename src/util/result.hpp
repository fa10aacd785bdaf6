#pragma once
// The one result type: a value, or an error carrying a message for the user
// and the chain of causes that led to it.

#include <cassert>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnis::util {

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Wraps this error in an outer context: Error("No such file").context("read a.skp")
  // reads "read a.skp: No such file".
  [[nodiscard]] Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }
  [[nodiscard]] Error context(std::string outer) const& { return Error(*this).context(std::move(outer)); }

  // Appends an inner cause below the innermost one.
  [[nodiscard]] Error caused_by(std::string inner) && {
    chain_.push_back(std::move(inner));
    return std::move(*this);
  }

  // The outermost message, without its causes.
  const std::string& message() const { return chain_.front(); }
  // The causes, outermost first (empty for a plain error).
  std::span<const std::string> causes() const { return std::span(chain_).subspan(1); }
  // The message followed by each cause, joined by ": ".
  std::string text() const;

  bool operator==(const Error&) const = default;

 private:
  std::vector<std::string> chain_;
};

// `E` is the error type: `Error` everywhere, except where a failure carries
// more than a message (the document reader's line and column).
template <typename T = void, typename E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const& { assert(!ok()); return std::get<1>(state_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> state_;
};

template <>
class [[nodiscard]] Result<void, Error> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { assert(!ok()); return *error_; }
  Error&& error() && { assert(!ok()); return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

}  // namespace tarnis::util
