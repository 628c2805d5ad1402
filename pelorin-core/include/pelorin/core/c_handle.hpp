#pragma once
// Ownership of a C library's object: the pointer and the function that frees it.

#include <memory>

namespace pelorin::core {

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* object) const noexcept {
    Free(object);
  }
};

// A T* freed by Free(pointer) when its owner goes; a null one is not freed.
template <class T, auto Free>
using CHandle = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace pelorin::core
