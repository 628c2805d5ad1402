/*
 * Implements the per-thread numbering, the taking of borrow holds, and the two reports for
 * thread-bound objects used or freed on a thread other than their own.
 */
#include "binding/object.hpp"

#include <atomic>

namespace pelorin::py {

std::uint64_t current_thread() {
  // The counter starts at 1 and is atomic, so two threads never draw the same number. Each thread
  // draws once, on its first call.
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t number = next.fetch_add(1);
  return number;
}

Py<Hold> take_hold(BorrowFlag& flag, Access access) {
  switch (access) {
    // Access::None gives an empty Hold, which releases nothing.
    case Access::None:
      return Hold();
    case Access::Shared:
      // A shared hold is refused only while an exclusive one is active.
      if (!flag.try_shared()) return raise(PyExc_RuntimeError, "Already mutably borrowed");
      return Hold(&flag, Access::Shared);
    case Access::Exclusive:
      if (!flag.try_exclusive()) return raise(PyExc_RuntimeError, "Already borrowed");
      return Hold(&flag, Access::Exclusive);
  }
  return Hold();
}

std::unexpected<Raised> wrong_thread(const char* type_path, std::uint64_t owner) {
  std::string message = "assertion `left == right` failed: ";
  message += type_path;
  message += " is unsendable, but sent to another thread\n  left: ThreadId(";
  message += std::to_string(current_thread());
  message += ")\n right: ThreadId(";
  message += std::to_string(owner);
  message += ")";
  return internal_error(message);
}

void report_foreign_drop(const char* type_path) {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  // The pending exception is set aside so the RuntimeError can go to the unraisable hook; the
  // original is restored afterwards.
  PyErr_Fetch(&type, &value, &traceback);
  std::string message = type_path;
  message += " is unsendable, but is being dropped on another thread";
  raise(PyExc_RuntimeError, message);
  PyErr_WriteUnraisable(nullptr);
  PyErr_Restore(type, value, traceback);
}

}  // namespace pelorin::py
