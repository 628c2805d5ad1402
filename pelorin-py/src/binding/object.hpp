#pragma once
// The layout of every object of the module's classes: the interpreter's header, a borrow
// flag, the creating thread, then the C++ value.
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "binding/errors.hpp"

namespace pelorin::py {

// A small per-process number for the calling thread (numbers are never reused).
std::uint64_t current_thread();

// free (0), shared by a count of readers (> 0), or held exclusively (-1). It never waits:
// it only matters when Python code runs while a hold is in place.
class BorrowFlag {
 public:
  bool try_shared() noexcept {
    if (state_ < 0) return false;
    ++state_;
    return true;
  }
  bool try_exclusive() noexcept {
    if (state_ != 0) return false;
    state_ = -1;
    return true;
  }
  void release_shared() noexcept { --state_; }
  void release_exclusive() noexcept { state_ = 0; }

 private:
  std::int64_t state_ = 0;
};

enum class Access : std::uint8_t { None, Shared, Exclusive };

// A hold on a borrow flag, released when it goes out of scope (also on error).
class Hold {
 public:
  Hold() = default;
  Hold(BorrowFlag* flag, Access access) noexcept : flag_(flag), access_(access) {}
  Hold(Hold&& other) noexcept
      : flag_(std::exchange(other.flag_, nullptr)), access_(other.access_) {}
  Hold& operator=(Hold&& other) noexcept {
    if (this != &other) {
      release();
      flag_ = std::exchange(other.flag_, nullptr);
      access_ = other.access_;
    }
    return *this;
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() { release(); }

  void release() noexcept {
    if (flag_ == nullptr) return;
    if (access_ == Access::Exclusive) flag_->release_exclusive();
    if (access_ == Access::Shared) flag_->release_shared();
    flag_ = nullptr;
  }

 private:
  BorrowFlag* flag_ = nullptr;
  Access access_ = Access::None;
};

// Takes a hold; a refusal raises RuntimeError "Already borrowed" (exclusive) or
// "Already mutably borrowed" (shared).
Py<Hold> take_hold(BorrowFlag& flag, Access access);

// Every object of the module's classes. `T` names its class (`T::kName`) and, for a
// thread-bound class, the type path used in thread messages (`T::kThreadPath`, else null).
template <class T>
struct Instance {
  PyObject_HEAD
  BorrowFlag flag;
  std::uint64_t thread;
  bool live;
  alignas(T) unsigned char storage[sizeof(T)];

  T& value() noexcept { return *std::launder(reinterpret_cast<T*>(storage)); }
  PyObject* object() noexcept { return reinterpret_cast<PyObject*>(this); }
};

// The class object of `T`, set when the class is created at import.
template <class T>
inline PyTypeObject* g_type = nullptr;

template <class T>
inline constexpr bool kThreadBound = T::kThreadPath != nullptr;

// Raises the internal error for use of a thread-bound object from another thread.
std::unexpected<Raised> wrong_thread(const char* type_path, std::uint64_t owner);

template <class T>
Status check_thread(const Instance<T>& self) {
  if constexpr (kThreadBound<T>) {
    if (self.thread != current_thread()) return wrong_thread(T::kThreadPath, self.thread);
  }
  return {};
}

// The steps a member of a handle class takes on the project (or other owner) that the handle
// refers to, after its own arguments are converted: the owner's thread, then an exclusive
// hold; a refused hold is an internal error (the handle cannot report it otherwise).
template <class T>
Py<Hold> enter_owner(Instance<T>& owner) {
  if (auto ok = check_thread(owner); !ok) return std::unexpected(ok.error());
  if (!owner.flag.try_exclusive()) return internal_error("Already borrowed");
  return Hold(&owner.flag, Access::Exclusive);
}

// Reports, through the interpreter's unraisable hook, a thread-bound object freed on another
// thread; its C++ value is leaked rather than destroyed there.
void report_foreign_drop(const char* type_path);

}  // namespace pelorin::py
