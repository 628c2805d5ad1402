#pragma once
// Raising Python exceptions, internal errors, and the guarded boundary around every entry
// point: no C++ exception ever crosses into the interpreter.
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "binding/ref.hpp"
#include "pelorin/models/format.hpp"

namespace pelorin::py {

// Sets `type(message)` as the pending exception. The message is taken whole, embedded NULs
// included, so a text from a script is never cut short.
std::unexpected<Raised> raise(PyObject* type, std::string_view message);

// A broken invariant inside the module, reported to scripts as the internal-error exception
// (which derives from BaseException, so `except Exception` does not catch it).
std::unexpected<Raised> internal_error(std::string_view message);

// The same, thrown from code that cannot return a result; the boundary converts it.
class InternalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws InternalError unless `condition` holds.
inline void expect(bool condition, const char* message) {
  if (!condition) throw InternalError(message);
}

// The internal-error exception class, made on first use and kept for the process.
PyObject* internal_error_type();

// Attaches `note` to the pending exception through its add_note method; an exception
// without that method (or a failure to attach) leaves the original exception unchanged.
void add_note(std::string_view note);

// Messages quote texts as the model's messages do.
using models::quoted_form;

// Sets the internal-error exception for an escaped C++ exception; ends the process when even
// that fails.
void set_escaped_exception(std::exception_ptr error) noexcept;
[[noreturn]] void out_of_memory() noexcept;

// Runs `body` (returning Py<Ref>) and hands the result to the interpreter: a new reference,
// or null with an exception set.
template <class F>
PyObject* guarded(F&& body) noexcept {
  try {
    Py<Ref> result = body();
    if (!result) {
      if (!PyErr_Occurred()) internal_error("error result without a pending exception");
      return nullptr;
    }
    return result->release();
  } catch (const std::bad_alloc&) {
    out_of_memory();
  } catch (...) {
    set_escaped_exception(std::current_exception());
    return nullptr;
  }
}

// The same for entry points whose failure value is -1 (setters, item assignment, length).
template <class R, class F>
R guarded_status(F&& body) noexcept {
  try {
    Py<R> result = body();
    if (!result) {
      if (!PyErr_Occurred()) internal_error("error result without a pending exception");
      return R(-1);
    }
    return *result;
  } catch (const std::bad_alloc&) {
    out_of_memory();
  } catch (...) {
    set_escaped_exception(std::current_exception());
    return R(-1);
  }
}

}  // namespace pelorin::py
