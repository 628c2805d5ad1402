/*
 * Turns a text signature such as "f($self, a, b=1, *, c)" into a Signature, and binds one call's
 * arguments against it into an Args. parse_fastcall and parse_tuple_dict turn their keyword source
 * into a callback and hand the work to ArgParser::parse. That parser fills the slots first by
 * position, then by keyword, and then checks for missing required parameters. Every argument error
 * comes back as a raised TypeError in Python's own wording, built from the qualified name.
 */
#include "binding/args.hpp"

#include "binding/errors.hpp"

namespace pelorin::py {

namespace {

// Strips only spaces, not tabs or newlines, from both ends.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Splits at top-level commas (commas inside quotes or brackets belong to defaults).
std::vector<std::string_view> split_params(std::string_view list) {
  std::vector<std::string_view> parts;
  int depth = 0;
  char quote = 0;
  std::size_t start = 0;
  // Tracks one open quote character and a bracket depth; a comma splits only outside both, so "a,
  // b=(1, 2)" gives "a" and "b=(1, 2)".
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (quote != 0) {
      // A backslash inside quotes skips the next character, so an escaped quote does not end the
      // string.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      parts.push_back(trim(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The last piece is kept when it has text or when a comma came before it: "" gives no parts,
  // while "a," gives "a" and an empty part, which parse_signature rejects.
  if (!trim(list.substr(start)).empty() || !parts.empty()) parts.push_back(trim(list.substr(start)));
  return parts;
}

std::string quote_names(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Three names give "'a', 'b' and 'c'"; one name gives just "'a'".
    if (i != 0) out += (i + 1 == names.size()) ? " and " : ", ";
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

// Builds messages such as "Project.add_track() missing 1 required positional argument: 'kind'",
// with the plural only for more than one name.
std::unexpected<Raised> missing(const Signature& sig, const std::vector<std::string_view>& names,
                                const char* kind) {
  std::string message = sig.qualname + "() missing " + std::to_string(names.size()) +
                        " required " + kind + " argument" + (names.size() == 1 ? "" : "s") +
                        ": " + quote_names(names);
  return raise(PyExc_TypeError, message);
}

// A name that cannot be encoded gives an empty view with its error cleared, so the parser goes on
// without an exception left set.
std::string_view utf8_of(PyObject* text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return {};
  }
  return {data, static_cast<std::size_t>(size)};
}

}  // namespace

// The text must contain "(" and end with ")"; the part before "(" is the name. "$self" may only
// come first, "*" or "*name" makes every later parameter keyword-only, "**name" records the
// keyword catch-all, and each other part is split at its first "=".
Signature parse_signature(std::string_view text, std::string_view owner) {
  Signature sig;
  const std::size_t open = text.find('(');
  expect(open != std::string_view::npos && !text.empty() && text.back() == ')',
         "malformed text signature");
  sig.name = std::string(text.substr(0, open));
  sig.qualname = owner.empty() ? sig.name : std::string(owner) + "." + sig.name;
  bool keyword_only = false;
  for (std::string_view part : split_params(text.substr(open + 1, text.size() - open - 2))) {
    expect(!part.empty(), "malformed text signature");
    if (part == "$self") {
      expect(sig.params.empty() && !sig.has_self, "malformed text signature");
      sig.has_self = true;
      continue;
    }
    if (part.starts_with("**")) {
      sig.varkw = std::string(part.substr(2));
      continue;
    }
    if (part == "*") {
      keyword_only = true;
      continue;
    }
    if (part.starts_with("*")) {
      sig.varargs = std::string(part.substr(1));
      keyword_only = true;
      continue;
    }
    Param param;
    const std::size_t eq = part.find('=');
    param.name = std::string(trim(part.substr(0, eq)));
    if (eq != std::string_view::npos) {
      param.required = false;
      // Only the default text "None" is recognised; any other default just makes the parameter
      // optional, and its value is not kept.
      param.default_none = trim(part.substr(eq + 1)) == "None";
    }
    param.keyword_only = keyword_only;
    if (!keyword_only) {
      // A required positional parameter may not follow an optional one.
      expect(!param.required || sig.required_positional == sig.positional,
             "malformed text signature");
      // positional counts every parameter before the keyword-only marker, and required_positional
      // counts the leading required ones.
      ++sig.positional;
      if (param.required) ++sig.required_positional;
    }
    sig.params.push_back(std::move(param));
  }
  // Args holds fixed arrays of kMaxParams slots, so a longer list is refused here rather than
  // overrunning them at call time.
  expect(sig.params.size() <= Args::kMaxParams, "too many parameters in a text signature");
  return sig;
}

// "f(a)" with body "Adds." gives "f(a)\n--\n\nAdds."; a null body leaves the text ending after the
// blank line.
std::string signature_doc(std::string_view text, const char* body) {
  std::string doc(text);
  doc += "\n--\n\n";
  if (body != nullptr) doc += body;
  return doc;
}

// Friend of Args, so it writes the raw and value slots directly; out is expected fresh, with every
// slot null.
class ArgParser {
 public:
  // `keyword(i)` gives the i-th keyword's (name, value).
  template <class Keyword>
  static Status parse(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                      Py_ssize_t nkeywords, Keyword keyword, Args& out) {
    const auto given = static_cast<std::size_t>(nargs);
    // Too many positionals fail only without *args; with 1 required of 3 positional and 4 given,
    // the message reads "f() takes from 1 to 3 positional arguments but 4 were given".
    if (given > sig.positional && sig.varargs.empty()) {
      std::string message = sig.qualname + "() takes ";
      if (sig.required_positional != sig.positional) {
        message += "from " + std::to_string(sig.required_positional) + " to ";
      }
      message += std::to_string(sig.positional) + " positional arguments but " +
                 std::to_string(given) + (given == 1 ? " was" : " were") + " given";
      return raise(PyExc_TypeError, message);
    }
    const std::size_t bound = std::min(given, sig.positional);
    for (std::size_t i = 0; i < bound; ++i) out.raw_[i] = args[i];
    if (!sig.varargs.empty()) {
      // The tuple is created even when no extra arguments came, so varargs() is an empty tuple,
      // not null, whenever the signature has *args.
      PyObject* rest = PyTuple_New(static_cast<Py_ssize_t>(given - bound));
      if (rest == nullptr) return raised();
      out.varargs_ = Ref::steal(rest);
      for (std::size_t i = bound; i < given; ++i) {
        // PyTuple_SET_ITEM steals a reference, hence the increment before it.
        Py_INCREF(args[i]);
        PyTuple_SET_ITEM(rest, static_cast<Py_ssize_t>(i - bound), args[i]);
      }
    }
    for (Py_ssize_t k = 0; k < nkeywords; ++k) {
      auto [name, value] = keyword(k);
      const std::string_view key = PyUnicode_Check(name) ? utf8_of(name) : std::string_view();
      std::size_t index = sig.params.size();
      // A non-str key skips the search and goes on to **kwargs or to the unexpected-keyword error.
      if (PyUnicode_Check(name)) {
        for (std::size_t i = 0; i < sig.params.size(); ++i) {
          if (sig.params[i].name == key) {
            index = i;
            break;
          }
        }
      }
      if (index < sig.params.size()) {
        // A slot already filled, by position or by an earlier keyword, means the argument was
        // given twice.
        if (out.raw_[index] != nullptr) {
          return raise(PyExc_TypeError, sig.qualname + "() got multiple values for argument '" +
                                            sig.params[index].name + "'");
        }
        out.raw_[index] = value;
        continue;
      }
      if (sig.varkw.empty()) {
        // %S formats the key object itself, so a non-str or unencodable key still appears in the
        // message; if formatting fails, its own error is left set.
        PyObject* text = PyUnicode_FromFormat("%s() got an unexpected keyword argument '%S'",
                                              sig.qualname.c_str(), name);
        if (text != nullptr) {
          PyErr_SetObject(PyExc_TypeError, text);
          Py_DECREF(text);
        }
        return raised();
      }
      if (!out.kwargs_) {
        PyObject* dict = PyDict_New();
        if (dict == nullptr) return raised();
        out.kwargs_ = Ref::steal(dict);
      }
      // Keywords matching no parameter go into a dict created on first need; when there are none,
      // kwargs() stays null.
      if (PyDict_SetItem(out.kwargs_.get(), name, value) < 0) return raised();
    }
    std::vector<std::string_view> absent;
    for (std::size_t i = 0; i < sig.positional; ++i) {
      if (sig.params[i].required && out.raw_[i] == nullptr) absent.push_back(sig.params[i].name);
    }
    // Missing positionals are reported before missing keyword-only ones, so one error names only
    // one group.
    if (!absent.empty()) return missing(sig, absent, "positional");
    for (std::size_t i = sig.positional; i < sig.params.size(); ++i) {
      if (sig.params[i].required && out.raw_[i] == nullptr) absent.push_back(sig.params[i].name);
    }
    if (!absent.empty()) return missing(sig, absent, "keyword");
    for (std::size_t i = 0; i < sig.params.size(); ++i) {
      PyObject* value = out.raw_[i];
      // values_ differs from raw_ only where None was passed to a parameter whose default is None.
      out.values_[i] = (value == Py_None && sig.params[i].default_none) ? nullptr : value;
    }
    return {};
  }
};

Status parse_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, Args& out) {
  // PyVectorcall_NARGS masks off the offset flag in nargs; the keyword values follow the
  // positional ones in args, in kwnames order.
  const Py_ssize_t positional = PyVectorcall_NARGS(nargs);
  const Py_ssize_t nkeywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  return ArgParser::parse(sig, args, positional, nkeywords,
                          [&](Py_ssize_t k) {
                            return std::pair{PyTuple_GET_ITEM(kwnames, k), args[positional + k]};
                          },
                          out);
}

Status parse_tuple_dict(const Signature& sig, PyObject* args, PyObject* kwargs, Args& out) {
  const Py_ssize_t nargs = args != nullptr ? PyTuple_GET_SIZE(args) : 0;
  // Points at the tuple's item array so both conventions share one parser; with no positionals it
  // stays null and is never read.
  PyObject* const* items = nargs > 0 ? &PyTuple_GET_ITEM(args, 0) : nullptr;
  if (kwargs == nullptr || PyDict_GET_SIZE(kwargs) == 0) {
    return ArgParser::parse(sig, items, nargs, 0,
                            [](Py_ssize_t) { return std::pair<PyObject*, PyObject*>{}; }, out);
  }
  // Snapshot the keywords so that a conversion running Python code cannot disturb the walk.
  Py<Ref> pairs = own(PyDict_Items(kwargs));
  // PyDict_Items gives a new list of (key, value) tuples, which pairs owns until parse returns.
  if (!pairs) return raised();
  PyObject* list = pairs->get();
  return ArgParser::parse(sig, items, nargs, PyList_GET_SIZE(list),
                          [&](Py_ssize_t k) {
                            PyObject* pair = PyList_GET_ITEM(list, k);
                            return std::pair{PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1)};
                          },
                          out);
}

}  // namespace pelorin::py
