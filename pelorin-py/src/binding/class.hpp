#pragma once
// The module's classes: one table entry per method, property or slot.
//
// A class is a C++ value type `T` with two constants, `kName` ("Clip") and `kThreadPath`
// ("pelorin::clip::Clip" for a thread-bound class, else nullptr), and a `ClassDef` made by
// `define_class<T>`. Members are functions taking the object (`Instance<T>&`) and are listed
// with the helpers below, for example
//
//   const MethodDef kProjectMethods[] = {
//       method<project_add_track, Access::Exclusive>("add_track($self, kind, name=\"\", index=None)"),
//   };
//   const PropertyDef kProjectProperties[] = {
//       property<project_canvas, project_set_canvas>("canvas", "aspect"),
//       getter<project_fps>("fps"),
//   };
//
// Every entry point runs the same path: parse the arguments against the text signature,
// check the object's thread (thread-bound classes), take the entry's hold on the object, run
// the body under the guarded boundary. The body converts its argument values itself, in
// parameter order (binding/extract.hpp), so that handle members can convert before they
// enter their project (`enter_owner`). A setter's value is converted before the thread check.
//
// Bodies report failures as results: `raise(type, text)`, `internal_error(text)` (or throw
// InternalError for a broken invariant), or `raised()` after a C API call that set an
// exception; a C++ exception never leaves an entry point. A parameter whose default is None
// reads as null when None is given (`args.raw(i)` shows the None). The signature decides the
// calling convention: "($self)" takes no arguments, "**kwargs" the tuple-and-dict form, any
// other the fast call. A new class: a value type with kName/kThreadPath, its ClassDef in the
// class's own file, and one line in the order of module_classes() (classes.cpp).
#include <span>
#include <string>

#include "binding/args.hpp"
#include "binding/extract.hpp"
#include "binding/object.hpp"

namespace pelorin::py {

// The parsed signature of one member, filled when its class is created.
struct CallInfo {
  Signature sig;
};

template <auto Body>
inline CallInfo g_call;

struct MethodDef {
  const char* signature;  // the text signature, without the "--" lines
  PyCFunction entry;
  int flags;
  CallInfo* info;
};

struct PropertyDef {
  const char* name;
  getter get;
  setter set;              // null: read-only
  const char* value_name;  // named in the note of a failed conversion
};

struct SlotDef {
  int slot;
  void* function;
};

struct ConstructorDef {
  newfunc entry = nullptr;
  CallInfo* info = nullptr;
};

struct ClassDef {
  const char* name;
  const char* constructor_signature;  // shown in the docstring; null for none
  const char* doc;
  Py_ssize_t basicsize;
  destructor dealloc;
  PyTypeObject** type_cell;
  ConstructorDef constructor;  // no entry: the class cannot be instantiated from Python
  std::span<const MethodDef> methods;
  std::span<const PropertyDef> properties;
  std::span<const SlotDef> slots;
};

struct ClassParts {
  const char* constructor_signature = nullptr;
  const char* doc = nullptr;
  ConstructorDef constructor = {};
  std::span<const MethodDef> methods = {};
  std::span<const PropertyDef> properties = {};
  std::span<const SlotDef> slots = {};
};

// The class object of `def`, created on first use ("builtins.{name}", deriving from object,
// final, no attribute dictionary, no weak references) and kept for the process.
Py<Ref> class_object(const ClassDef& def);

namespace detail {

template <class F>
struct MemberOf;
template <class T, class R, class... A>
struct MemberOf<R (*)(Instance<T>&, A...)> {
  using type = T;
};

template <auto Body>
using Owner = typename MemberOf<decltype(Body)>::type;

template <class F>
struct SetterValue;
template <class T, class V>
struct SetterValue<Status (*)(Instance<T>&, V)> {
  using type = V;
};

template <class V>
struct InstanceTarget;
template <class U>
struct InstanceTarget<Instance<U>*> {
  using type = U;
};

template <class T>
Instance<T>& self_of(PyObject* self) {
  return *reinterpret_cast<Instance<T>*>(self);
}

template <class T>
Py<Ref> make_instance_of(PyTypeObject* type, T&& value) {
  Py<Ref> object = own(type->tp_alloc(type, 0));
  if (!object) return raised();
  auto* instance = reinterpret_cast<Instance<T>*>(object->get());
  instance->thread = current_thread();
  new (instance->storage) T(std::move(value));
  instance->live = true;
  return object;
}

// Thread check and hold, then the body.
template <Access A, class T, class F>
auto enter(Instance<T>& self, F&& body) -> decltype(body()) {
  if (auto ok = check_thread(self); !ok) return std::unexpected(ok.error());
  auto hold = take_hold(self.flag, A);
  if (!hold) return std::unexpected(hold.error());
  return body();
}

template <class V>
Py<V> convert(PyObject* value, std::string_view name) {
  if constexpr (std::is_same_v<V, PyObject*>) {
    return value;
  } else if constexpr (std::is_same_v<V, std::string>) {
    return to_str(value, name);
  } else if constexpr (std::is_same_v<V, double>) {
    return to_f64(value, name);
  } else if constexpr (std::is_same_v<V, float>) {
    return to_f32(value, name);
  } else if constexpr (std::is_same_v<V, bool>) {
    return to_bool(value, name);
  } else if constexpr (std::is_same_v<V, std::uint32_t>) {
    return to_u32(value, name);
  } else if constexpr (std::is_same_v<V, std::uint64_t>) {
    return to_u64(value, name);
  } else if constexpr (requires { V::from_py(value, name); }) {
    return V::from_py(value, name);
  } else {
    return to_instance<typename InstanceTarget<V>::type>(value, name);
  }
}

template <auto Body, Access A>
PyObject* fastcall_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Py<Ref> {
    Args parsed;
    if (!parse_fastcall(g_call<Body>.sig, args, nargs, kwnames, parsed)) return raised();
    auto& object = self_of<Owner<Body>>(self);
    return enter<A>(object, [&] { return Body(object, parsed); });
  });
}

template <auto Body, Access A>
PyObject* keywords_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> Py<Ref> {
    Args parsed;
    if (!parse_tuple_dict(g_call<Body>.sig, args, kwargs, parsed)) return raised();
    auto& object = self_of<Owner<Body>>(self);
    return enter<A>(object, [&] { return Body(object, parsed); });
  });
}

template <auto Body, Access A>
PyObject* noargs_entry(PyObject* self, PyObject*) {
  return guarded([&]() -> Py<Ref> {
    auto& object = self_of<Owner<Body>>(self);
    return enter<A>(object, [&] { return Body(object, Args{}); });
  });
}

template <auto Body>
PyObject* static_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> Py<Ref> {
    Args parsed;
    if (!parse_fastcall(g_call<Body>.sig, args, nargs, kwnames, parsed)) return raised();
    return Body(parsed);
  });
}

template <auto Body>
PyObject* new_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> Py<Ref> {
    Args parsed;
    if (!parse_tuple_dict(g_call<Body>.sig, args, kwargs, parsed)) return raised();
    auto value = Body(parsed);
    if (!value) return raised();
    using T = typename decltype(value)::value_type;
    return make_instance_of<T>(type, std::move(*value));
  });
}

template <auto Get, Access A>
PyObject* getter_entry(PyObject* self, void*) {
  return guarded([&]() -> Py<Ref> {
    auto& object = self_of<Owner<Get>>(self);
    return enter<A>(object, [&] { return Get(object); });
  });
}

template <auto Set, Access A>
int setter_entry(PyObject* self, PyObject* value, void* value_name) {
  return guarded_status<int>([&]() -> Py<int> {
    if (value == nullptr) return raise(PyExc_AttributeError, "property has no deleter");
    using V = typename SetterValue<decltype(Set)>::type;
    auto converted = convert<V>(value, static_cast<const char*>(value_name));
    if (!converted) return raised();
    auto& object = self_of<Owner<Set>>(self);
    auto result = enter<A>(object, [&] { return Set(object, std::move(*converted)); });
    if (!result) return raised();
    return 0;
  });
}

template <auto Body, Access A>
PyObject* unary_entry(PyObject* self) {
  return guarded([&]() -> Py<Ref> {
    auto& object = self_of<Owner<Body>>(self);
    return enter<A>(object, [&] { return Body(object); });
  });
}

template <auto Body>
Py_ssize_t length_entry(PyObject* self) {
  return guarded_status<Py_ssize_t>([&]() -> Py<Py_ssize_t> {
    auto& object = self_of<Owner<Body>>(self);
    return enter<Access::Shared>(object, [&] { return Body(object); });
  });
}

template <auto Body>
PyObject* subscript_entry(PyObject* self, PyObject* key) {
  return guarded([&]() -> Py<Ref> {
    auto& object = self_of<Owner<Body>>(self);
    return enter<Access::Shared>(object, [&] { return Body(object, key); });
  });
}

template <auto Body>
int assign_entry(PyObject* self, PyObject* key, PyObject* value) {
  return guarded_status<int>([&]() -> Py<int> {
    // Deleting an item is refused at once, before any check of the object.
    if (value == nullptr) return raise(PyExc_NotImplementedError, "can't delete item");
    auto& object = self_of<Owner<Body>>(self);
    auto result = enter<Access::Shared>(object, [&] { return Body(object, key, value); });
    if (!result) return raised();
    return 0;
  });
}

template <class T>
void dealloc_entry(PyObject* self) {
  auto* instance = reinterpret_cast<Instance<T>*>(self);
  PyTypeObject* type = Py_TYPE(self);
  if (instance->live) {
    instance->live = false;
    bool foreign = false;
    if constexpr (kThreadBound<T>) foreign = instance->thread != current_thread();
    if (foreign) {
      report_foreign_drop(T::kThreadPath);
    } else {
      instance->value().~T();
    }
  }
  type->tp_free(self);
  Py_DECREF(type);
}

// The calling convention of a method, from its text signature.
int method_flags(const char* signature);

}  // namespace detail

// A method: `Py<Ref> body(Instance<T>& self, const Args& args)`; `A` is the hold it takes on
// the object (handles take a shared hold on themselves and enter their project in the body).
template <auto Body, Access A>
MethodDef method(const char* signature) {
  const int flags = detail::method_flags(signature);
  PyCFunction entry = nullptr;
  if (flags & METH_NOARGS) {
    entry = &detail::noargs_entry<Body, A>;
  } else if (flags & METH_FASTCALL) {
    entry = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&detail::fastcall_entry<Body, A>));
  } else {
    entry = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&detail::keywords_entry<Body, A>));
  }
  return {signature, entry, flags, &g_call<Body>};
}

// A static method: `Py<Ref> body(const Args& args)`.
template <auto Body>
MethodDef static_method(const char* signature) {
  return {signature,
          reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&detail::static_entry<Body>)),
          METH_FASTCALL | METH_KEYWORDS | METH_STATIC, &g_call<Body>};
}

// The constructor: `Py<T> body(const Args& args)` gives the new object's value; its
// parameters are those of the class's constructor signature.
template <auto Body>
ConstructorDef constructor() {
  return {&detail::new_entry<Body>, &g_call<Body>};
}

// A read-only property: `Py<Ref> get(Instance<T>& self)`.
template <auto Get, Access A = Access::Shared>
PropertyDef getter(const char* name) {
  return {name, &detail::getter_entry<Get, A>, nullptr, nullptr};
}

// A property with a setter: `Status set(Instance<T>& self, V value)`, where `V` is one of
// PyObject*, std::string, double, float, bool, std::uint32_t, std::uint64_t, Instance<U>*
// or a type with `static Py<V> from_py(PyObject*, std::string_view name)`; the value is
// converted before the thread check. `GA` and `SA` are the holds
// (handles pass Access::Shared for both).
template <auto Get, auto Set, Access GA = Access::Shared, Access SA = Access::Exclusive>
PropertyDef property(const char* name, const char* value_name = "value") {
  return {name, &detail::getter_entry<Get, GA>, &detail::setter_entry<Set, SA>, value_name};
}

// `Py<Ref> repr(Instance<T>& self)` under a shared hold.
template <auto Body>
SlotDef repr_slot() {
  return {Py_tp_repr, reinterpret_cast<void*>(&detail::unary_entry<Body, Access::Shared>)};
}
// `Py<Py_ssize_t> len(Instance<T>& self)`.
template <auto Body>
SlotDef len_slot() {
  return {Py_sq_length, reinterpret_cast<void*>(&detail::length_entry<Body>)};
}
// `Py<Ref> iter(Instance<T>& self)`: returns an iterator.
template <auto Body>
SlotDef iter_slot() {
  return {Py_tp_iter, reinterpret_cast<void*>(&detail::unary_entry<Body, Access::Shared>)};
}
// `Py<Ref> get(Instance<T>& self, PyObject* key)`.
template <auto Body>
SlotDef getitem_slot() {
  return {Py_mp_subscript, reinterpret_cast<void*>(&detail::subscript_entry<Body>)};
}
// `Status set(Instance<T>& self, PyObject* key, PyObject* value)`; `del obj[key]` raises
// NotImplementedError "can't delete item".
template <auto Body>
SlotDef setitem_slot() {
  return {Py_mp_ass_subscript, reinterpret_cast<void*>(&detail::assign_entry<Body>)};
}

template <class T>
ClassDef define_class(const ClassParts& parts) {
  return {T::kName,
          parts.constructor_signature,
          parts.doc,
          static_cast<Py_ssize_t>(sizeof(Instance<T>)),
          &detail::dealloc_entry<T>,
          &g_type<T>,
          parts.constructor,
          parts.methods,
          parts.properties,
          parts.slots};
}

// A new object of class `T` holding `value` (the class must have been created).
template <class T>
Py<Ref> make_instance(T value) {
  PyTypeObject* type = g_type<T>;
  if (type == nullptr) return internal_error("class used before it was created");
  return detail::make_instance_of<T>(type, std::move(value));
}

}  // namespace pelorin::py
