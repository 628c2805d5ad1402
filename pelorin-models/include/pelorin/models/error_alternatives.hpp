#pragma once
// What every error type of ours answers about its alternatives. An error type holds
// `Variant value` and an enum `Kind` whose enumerators follow the order of the alternatives;
// it derives from ErrorAlternatives<itself>. Equality is each type's own: this base holds
// nothing, so a comparison here would find any two errors equal.

#include <variant>

namespace pelorin::models {

template <class Error>
class ErrorAlternatives {
 public:
  auto kind() const noexcept { return static_cast<typename Error::Kind>(self().value.index()); }

  template <class Payload>
  bool is() const noexcept {
    return std::holds_alternative<Payload>(self().value);
  }

  template <class Payload>
  const Payload* get_if() const noexcept {
    return std::get_if<Payload>(&self().value);
  }

 private:
  const Error& self() const noexcept { return static_cast<const Error&>(*this); }
};

}  // namespace pelorin::models
