#pragma once
// Text signatures and the argument parser. A member's text signature, as shown to scripts
// ("add_track($self, kind, name=\"\", index=None)"), is also what its arguments are parsed
// against, so the two cannot drift apart.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "binding/ref.hpp"

namespace pelorin::py {

struct Param {
  std::string name;
  bool required = true;
  bool keyword_only = false;
  bool default_none = false;  // an explicit None counts as absent
};

struct Signature {
  std::string name;               // "add_track"
  std::string qualname;           // "Project.add_track", as shown in argument errors
  bool has_self = false;          // "$self" first
  std::vector<Param> params;      // without $self, *args and **kwargs
  std::size_t positional = 0;     // parameters that may be given by position
  std::size_t required_positional = 0;
  std::string varargs;            // name of *args, empty without
  std::string varkw;              // name of **kwargs, empty without
};

// Parses "name(params)"; `owner` (a class name or empty) prefixes the qualified name.
// A malformed signature is a programming error and throws InternalError.
Signature parse_signature(std::string_view text, std::string_view owner);

// The CPython docstring form of a text signature: signature, "--", an empty line, body.
std::string signature_doc(std::string_view text, const char* body);

// The arguments of one call, matched to the signature's parameters. Values are borrowed
// from the call and live as long as it does.
class Args {
 public:
  static constexpr std::size_t kMaxParams = 20;

  // The value of parameter `i`, or null when absent (or None given for a None default).
  PyObject* operator[](std::size_t i) const noexcept { return values_[i]; }
  // The value as given, None included; null when absent.
  PyObject* raw(std::size_t i) const noexcept { return raw_[i]; }
  bool given(std::size_t i) const noexcept { return raw_[i] != nullptr; }
  // The extra positional arguments (a tuple) when the signature has *args.
  PyObject* varargs() const noexcept { return varargs_.get(); }
  // The extra keyword arguments in call order (a new dict), or null when none were given.
  PyObject* kwargs() const noexcept { return kwargs_.get(); }

 private:
  friend class ArgParser;
  std::array<PyObject*, kMaxParams> values_{};
  std::array<PyObject*, kMaxParams> raw_{};
  Ref varargs_;
  Ref kwargs_;
};

// The two calling conventions: fast call (arguments array and keyword names) and the
// classic one (argument tuple and keyword dict).
Status parse_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, Args& out);
Status parse_tuple_dict(const Signature& sig, PyObject* args, PyObject* kwargs, Args& out);

}  // namespace pelorin::py
