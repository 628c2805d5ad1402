// The binding layer, driven through a small class of its own in an embedded interpreter.
#include <gtest/gtest.h>

#include "binding/class.hpp"
#include "embedded.hpp"

namespace pelorin::py {
namespace {

using testing::run;

// kThreadPath is the name that appears in the thread-binding errors, as
// ObjectsAreBoundToTheirThread shows. value backs the value property, and len uses the size of
// name.
struct Probe {
  static constexpr const char* kName = "Probe";
  static constexpr const char* kThreadPath = "pelorin::probe::Probe";
  double value = 0.0;
  std::string name;
};

// owner refers back to a Probe object. The class has no constructor, so Python cannot make one,
// and only probe_handle creates it.
struct ProbeHandle {
  static constexpr const char* kName = "ProbeHandle";
  static constexpr const char* kThreadPath = "pelorin::probe::ProbeHandle";
  Ref owner;
};

// A null kThreadPath leaves the class unbound to any thread, which the last check of
// ObjectsAreBoundToTheirThread relies on.
struct Loose {
  static constexpr const char* kName = "Loose";
  static constexpr const char* kThreadPath = nullptr;
};

// Shows each parameter as given: "-" when absent.
Py<Ref> show(const Args& args, std::size_t count) {
  // Each parameter appears as its str, or as "-" when its slot is null. So add_track('video')
  // gives ['video', '-', '-'] and add_track('video', 'V1', 2) gives ['video', 'V1', '2'].
  Py<Ref> list = own(PyList_New(0));
  if (!list) return raised();
  for (std::size_t i = 0; i < count; ++i) {
    PyObject* item = args[i] != nullptr ? args[i] : nullptr;
    Py<Ref> shown = item ? own(PyObject_Str(item)) : own(PyUnicode_FromString("-"));
    if (!shown || PyList_Append(list->get(), shown->get()) < 0) return raised();
  }
  // The collected *args and **kwargs are appended as objects. clear_animation() gives [()] because
  // the tuple is present even when empty, whereas animate() and add_effect(effect_id='glow') show
  // no dict, so kwargs is null when no extra keyword arrives.
  if (args.varargs() != nullptr && PyList_Append(list->get(), args.varargs()) < 0) return raised();
  if (args.kwargs() != nullptr && PyList_Append(list->get(), args.kwargs()) < 0) return raised();
  return list;
}

// Each method shows as many named parameters as its signature declares. remove_keyframe shows 2
// because the keyword-only at counts.
Py<Ref> probe_add_track(Instance<Probe>&, const Args& a) { return show(a, 3); }
Py<Ref> probe_track(Instance<Probe>&, const Args& a) { return show(a, 1); }
Py<Ref> probe_remove_keyframe(Instance<Probe>&, const Args& a) { return show(a, 2); }
Py<Ref> probe_clear(Instance<Probe>&, const Args& a) { return show(a, 0); }
Py<Ref> probe_animate(Instance<Probe>&, const Args& a) { return show(a, 0); }
Py<Ref> probe_add_effect(Instance<Probe>&, const Args& a) { return show(a, 1); }
Py<Ref> probe_delete(Instance<Probe>&, const Args& a) { return show(a, 0); }
Py<Ref> probe_load(const Args& a) { return show(a, 1); }
Py<Ref> probe_trim(Instance<Probe>&, const Args& a) { return show(a, 2); }

// Calls its argument while holding the object exclusively / shared.
Py<Ref> probe_call(Instance<Probe>&, const Args& a) { return own(PyObject_CallNoArgs(a[0])); }

// Converts `x` to a float (which may run Python code) after its hold is taken.
Py<Ref> probe_float(Instance<Probe>& self, const Args& a) {
  // It is registered as get_frame with exclusive access, so this conversion runs under the hold. A
  // __float__ that reads p.value is therefore refused with "Already mutably borrowed".
  auto x = to_f64(a[0], "x");
  if (!x) return raised();
  self.value().value = *x;
  return own(PyFloat_FromDouble(*x));
}

// It throws instead of returning. The test expects the binding to turn the C++ exception into
// pelorin's InternalError and to release the hold.
Py<Ref> probe_fail(Instance<Probe>&, const Args&) {
  throw InternalError("renderer initialized");
}

// This gives the same kind of error as a returned result rather than a throw.
Py<Ref> probe_fail_result(Instance<Probe>&, const Args&) { return internal_error("track exists"); }

Py<Ref> probe_value(Instance<Probe>& self) { return own(PyFloat_FromDouble(self.value().value)); }
// It is registered under the Python name value with the note name amount, which shows in
// conversion errors.
Status probe_set_value(Instance<Probe>& self, double value) {
  self.value().value = value;
  return {};
}
Py<Ref> probe_name(Instance<Probe>& self) {
  // The length is passed explicitly, so a name holding a NUL character comes back whole.
  return own(PyUnicode_FromStringAndSize(self.value().name.data(), static_cast<Py_ssize_t>(self.value().name.size())));
}
Status probe_set_name(Instance<Probe>& self, std::string value) {
  self.value().name = std::move(value);
  return {};
}
Py<Ref> probe_repr(Instance<Probe>& self) {
  return own(PyUnicode_FromFormat("Probe(%s)", self.value().name.c_str()));
}
// This is the byte count of name, so 'a\x00b' gives 3.
Py<Py_ssize_t> probe_len(Instance<Probe>& self) { return static_cast<Py_ssize_t>(self.value().name.size()); }
// It echoes the key, which must be a str: q['k'] gives 'k', and q[1] raises a TypeError.
Py<Ref> probe_getitem(Instance<Probe>&, PyObject* key) {
  auto name = to_str(key, "name");
  if (!name) return raised();
  return own(PyUnicode_FromStringAndSize(name->data(), static_cast<Py_ssize_t>(name->size())));
}
// The key is ignored and the value stored, so q['a'] = 5 makes value 5.0. The binding answers del
// q['a'] with NotImplementedError.
Status probe_setitem(Instance<Probe>& self, PyObject*, PyObject* value) {
  auto number = to_f64(value, "value");
  if (!number) return raised();
  self.value().value = *number;
  return {};
}

// Only name and fps are read, and fps becomes the initial value. So Probe('abc', 12) starts at
// 12.0 and Probe('a') at 30.0.
Py<Probe> probe_new(const Args& a) {
  auto name = to_str(a[0], "name");
  if (!name) return raised();
  // An absent fps defaults to 30. An explicit None still reaches to_u32 and fails with TypeError,
  // since the declared default is 30 rather than None. Both -1 and 2**32 fail with OverflowError.
  auto fps = a[1] ? to_u32(a[1], "fps") : Py<std::uint32_t>(30);
  if (!fps) return raised();
  return Probe{static_cast<double>(*fps), std::move(*name)};
}

Py<Ref> probe_handle(Instance<Probe>& self, const Args&) {
  // The handle holds a reference to its Probe object, so the owner outlives every handle made from
  // it.
  return make_instance(ProbeHandle{Ref::borrow(self.object())});
}

// A handle member: converts its argument (which may run Python code), then enters its owner.
Py<Ref> handle_touch(Instance<ProbeHandle>& self, const Args& a) {
  // The conversion comes before enter_owner, so G.__float__ can still read p.value, and touch
  // returns 1.0.
  auto x = to_f64(a[0], "x");
  if (!x) return raised();
  // owner is set only by probe_handle, always to a Probe object, which this cast relies on.
  auto hold = enter_owner(*reinterpret_cast<Instance<Probe>*>(self.value().owner.get()));
  if (!hold) return raised();
  return own(PyFloat_FromDouble(*x));
}

Py<Ref> handle_owner_value(Instance<ProbeHandle>& self) {
  // When another call holds the owner, enter_owner fails with InternalError "Already borrowed",
  // which is a BaseException rather than an Exception.
  auto hold = enter_owner(*reinterpret_cast<Instance<Probe>*>(self.value().owner.get()));
  if (!hold) return raised();
  return own(PyFloat_FromDouble(reinterpret_cast<Instance<Probe>*>(self.value().owner.get())->value().value));
}

// In these signature strings, $self marks the bound instance, which inspect shows as
// positional-only self. A bare * starts the keyword-only parameters, *names and **kwargs collect
// the extras, and the part after the name becomes __text_signature__.
const MethodDef kProbeMethods[] = {
    static_method<probe_load>("load(path)"),
    method<probe_add_track, Access::Exclusive>("add_track($self, kind, name=\"\", index=None)"),
    method<probe_track, Access::Shared>("track($self, name)"),
    method<probe_remove_keyframe, Access::Exclusive>("remove_keyframe($self, name, *, at)"),
    method<probe_clear, Access::Exclusive>("clear_animation($self, *names)"),
    method<probe_animate, Access::Exclusive>("animate($self, **kwargs)"),
    method<probe_add_effect, Access::Exclusive>("add_effect($self, effect_id, **params)"),
    method<probe_delete, Access::Exclusive>("delete($self)"),
    method<probe_trim, Access::Exclusive>("trim($self, start=None, end=None)"),
    method<probe_call, Access::Exclusive>("call_exclusive($self, f)"),
    method<probe_call, Access::Shared>("call_shared($self, f)"),
    method<probe_float, Access::Exclusive>("get_frame($self, x)"),
    method<probe_fail, Access::Exclusive>("fail($self)"),
    method<probe_fail_result, Access::Exclusive>("fail_result($self)"),
    method<probe_handle, Access::Shared>("handle($self)"),
};

const PropertyDef kProbeProperties[] = {
    property<probe_value, probe_set_value>("value", "amount"),
    property<probe_name, probe_set_name>("name"),
};

const SlotDef kProbeSlots[] = {
    repr_slot<probe_repr>(),
    len_slot<probe_len>(),
    getitem_slot<probe_getitem>(),
    setitem_slot<probe_setitem>(),
};

// constructor_signature gives the class its __text_signature__ and makes argument errors name the
// constructor Probe.__new__.
const ClassDef kProbeClass = define_class<Probe>({
    .constructor_signature = "Probe(name, fps=30, canvas=\"auto\", background=None)",
    .doc = "A probe of the binding layer.",
    .constructor = constructor<probe_new>(),
    .methods = kProbeMethods,
    .properties = kProbeProperties,
    .slots = kProbeSlots,
});

const MethodDef kHandleMethods[] = {
    method<handle_touch, Access::Shared>("touch($self, x)"),
};
const PropertyDef kHandleProperties[] = {
    getter<handle_owner_value>("owner_value"),
};
// With neither constructor nor constructor_signature, ProbeHandle() raises TypeError and its
// __text_signature__ is None.
const ClassDef kHandleClass = define_class<ProbeHandle>({
    .doc = "A handle of a probe.",
    .methods = kHandleMethods,
    .properties = kHandleProperties,
});

Py<Loose> loose_new(const Args&) { return Loose{}; }

const ClassDef kLooseClass = define_class<Loose>({
    .constructor_signature = "Loose()",
    .constructor = constructor<loose_new>(),
});

// This lets a Status be described like a call result: None on success, or the pending exception on
// failure.
Py<Ref> as_object(Status status) {
  if (!status) return raised();
  return Ref::borrow(Py_None);
}

class Binding : public ::testing::Test {
 protected:
  // Each class is made once and bound into the interpreter under its own name. p is then created
  // here and shared by every test, so whatever state one test leaves on p is what the next one
  // sees.
  static void SetUpTestSuite() {
    for (const ClassDef* def : {&kProbeClass, &kHandleClass, &kLooseClass}) {
      Py<Ref> type = class_object(*def);
      ASSERT_TRUE(type);
      testing::define(def->name, type->get());
    }
    ASSERT_EQ(run("p = Probe('a')\nresult = 1"), "1");
  }
};

// The expression hash(p) == id(p) >> 4 or True is always true, so that element shows only that
// hashing does not raise. Equality is identity, so a second Probe('a') is not equal to p.
TEST_F(Binding, ClassesAreFinalBuiltinsWithoutDictOrWeakrefs) {
  EXPECT_EQ(run("result = (Probe.__module__, Probe.__name__, Probe.__qualname__, Probe.__bases__)"),
            "('builtins', 'Probe', 'Probe', (<class 'object'>,))");
  EXPECT_EQ(run("result = (Probe.__dictoffset__, Probe.__weakrefoffset__)"), "(0, 0)");
  EXPECT_EQ(run("p.x = 1"), "AttributeError: 'builtins.Probe' object has no attribute 'x'");
  EXPECT_EQ(run("import weakref\nweakref.ref(p)"), "TypeError: cannot create weak reference to 'builtins.Probe' object");
  EXPECT_EQ(run("class X(Probe): pass"), "TypeError: type 'builtins.Probe' is not an acceptable base type");
  EXPECT_EQ(run("ProbeHandle()"), "TypeError: cannot create 'builtins.ProbeHandle' instances");
  EXPECT_EQ(run("result = (p == Probe('a'), p == p, hash(p) == id(p) >> 4 or True)"), "(False, True, True)");
}

TEST_F(Binding, DocstringsAndTextSignatures) {
  EXPECT_EQ(run("result = Probe.__text_signature__"), "(name, fps=30, canvas=\"auto\", background=None)");
  EXPECT_EQ(run("result = Probe.__doc__"), "A probe of the binding layer.");
  EXPECT_EQ(run("result = ProbeHandle.__text_signature__"), "None");
  EXPECT_EQ(run("result = ProbeHandle.__doc__"), "A handle of a probe.");
  EXPECT_EQ(run("result = Probe.add_track.__text_signature__"), "($self, kind, name=\"\", index=None)");
  EXPECT_EQ(run("result = Probe.add_track.__doc__"), "None");
  EXPECT_EQ(run("result = Probe.load.__text_signature__"), "(path)");
  EXPECT_EQ(run("result = Probe.remove_keyframe.__text_signature__"), "($self, name, *, at)");
  EXPECT_EQ(run("result = Probe.value.__doc__"), "None");
  EXPECT_EQ(run("import inspect\nresult = str(inspect.signature(Probe.animate))"), "(self, /, **kwargs)");
}

struct CallCase {
  const char* call;
  const char* expected;
};

// Each call runs as result = ... and the expected text is either the result's form or the
// exception as "Type: message". name=None shows as 'None' but index=None shows as '-', because an
// explicit None counts as absent where the declared default is None.
TEST_F(Binding, ArgumentParsing) {
  const CallCase cases[] = {
      {"p.add_track('video')", "['video', '-', '-']"},
      {"p.add_track('video', 'V1', 2)", "['video', 'V1', '2']"},
      {"p.add_track(kind='audio', index=0)", "['audio', '-', '0']"},
      {"p.add_track('video', index=None)", "['video', '-', '-']"},
      {"p.add_track('video', name=None)", "['video', 'None', '-']"},
      {"p.add_track()", "TypeError: Probe.add_track() missing 1 required positional argument: 'kind'"},
      {"p.add_track('a', 'b', 1, 2)",
       "TypeError: Probe.add_track() takes from 1 to 3 positional arguments but 4 were given"},
      {"p.track()", "TypeError: Probe.track() missing 1 required positional argument: 'name'"},
      {"p.track('a', 'b')", "TypeError: Probe.track() takes 1 positional arguments but 2 were given"},
      {"p.add_track('a', kind='b')", "TypeError: Probe.add_track() got multiple values for argument 'kind'"},
      {"p.add_track('a', colour=1)", "TypeError: Probe.add_track() got an unexpected keyword argument 'colour'"},
      {"p.remove_keyframe('opacity', at=1.0)", "['opacity', '1.0']"},
      {"p.remove_keyframe('opacity', 1.0)",
       "TypeError: Probe.remove_keyframe() takes 1 positional arguments but 2 were given"},
      {"p.remove_keyframe('opacity')", "TypeError: Probe.remove_keyframe() missing 1 required keyword argument: 'at'"},
      {"p.remove_keyframe()", "TypeError: Probe.remove_keyframe() missing 1 required positional argument: 'name'"},
      {"p.clear_animation('a', 'b')", "[('a', 'b')]"},
      {"p.clear_animation()", "[()]"},
      {"p.clear_animation(x=1)", "TypeError: Probe.clear_animation() got an unexpected keyword argument 'x'"},
      {"p.animate()", "[]"},
      {"p.animate(b=1, a=2)", "[{'b': 1, 'a': 2}]"},
      {"p.animate(1)", "TypeError: Probe.animate() takes 0 positional arguments but 1 was given"},
      {"p.add_effect('glow', amount=0.5)", "['glow', {'amount': 0.5}]"},
      {"p.add_effect(effect_id='glow')", "['glow']"},
      {"p.add_effect(amount=1)", "TypeError: Probe.add_effect() missing 1 required positional argument: 'effect_id'"},
      {"p.delete()", "[]"},
      {"p.delete(1)", "TypeError: Probe.delete() takes no arguments (1 given)"},
      {"Probe.load('x')", "['x']"},
      {"Probe.load()", "TypeError: Probe.load() missing 1 required positional argument: 'path'"},
      {"p.trim(end=2)", "['-', '2']"},
      {"Probe()", "TypeError: Probe.__new__() missing 1 required positional argument: 'name'"},
      {"Probe('a', 1, 'c', None, 5)",
       "TypeError: Probe.__new__() takes from 1 to 4 positional arguments but 5 were given"},
      {"Probe('a', fps=-1)", "OverflowError: can't convert negative int to unsigned"},
      {"Probe('a', fps=2**32)", "OverflowError: Python int too large to convert to C unsigned int"},
      {"Probe('a', fps=None)", "TypeError: 'NoneType' object cannot be interpreted as an integer"},
      {"Probe(b'a')", "TypeError: 'bytes' object is not an instance of 'str'"},
      {"Probe(None)", "TypeError: 'None' is not an instance of 'str'"},
      {"Loose(1)", "TypeError: Loose.__new__() takes 0 positional arguments but 1 was given"},
  };
  for (const CallCase& c : cases) {
    EXPECT_EQ(run(std::string("result = ") + c.call), c.expected) << c.call;
  }
}

TEST_F(Binding, MissingArgumentsAreListedInOrder) {
  // A signature of this shape does not occur in the module, but the list form is fixed.
  Signature sig = parse_signature("f(a, b, c=1, *, d, e)", "K");
  Args args;
  // The count passed is 0, so the array is never read.
  PyObject* none[1] = {nullptr};
  EXPECT_EQ(testing::describe(
                as_object(parse_fastcall(sig, none, 0, nullptr, args))),
            "TypeError: K.f() missing 2 required positional arguments: 'a' and 'b'");
  Signature three = parse_signature("g(a, b, c)", "K");
  Args more;
  EXPECT_EQ(testing::describe(
                as_object(parse_fastcall(three, none, 0, nullptr, more))),
            "TypeError: K.g() missing 3 required positional arguments: 'a', 'b' and 'c'");
}

// A conversion failure keeps its own message and gains a note naming the parameter. For a property
// setter the note uses the second name, amount.
TEST_F(Binding, ConversionFailuresCarryTheParameterNote) {
  EXPECT_EQ(run("try:\n  Probe(1)\nexcept TypeError as e:\n  result = (str(e), e.__notes__)"),
            "(\"'int' object is not an instance of 'str'\", [\"while processing 'name'\"])");
  EXPECT_EQ(run("try:\n  p.get_frame('x')\nexcept TypeError as e:\n  result = (str(e), e.__notes__)"),
            "('must be real number, not str', [\"while processing 'x'\"])");
  EXPECT_EQ(run("try:\n  p.value = 'x'\nexcept TypeError as e:\n  result = e.__notes__"),
            "[\"while processing 'amount'\"]");
}

// q starts at 12.0 from fps and is set to 2. q['a'] = 5 later sets it to 5.0, which the handle's
// owner_value then reads back.
TEST_F(Binding, PropertiesAndSlots) {
  EXPECT_EQ(run("q = Probe('abc', 12)\nq.value = 2\nresult = (q.value, q.name, repr(q), len(q), q['k'])"),
            "(2.0, 'abc', 'Probe(abc)', 3, 'k')");
  EXPECT_EQ(run("q.value = None"), "TypeError: must be real number, not NoneType");
  EXPECT_EQ(run("del q.value"), "AttributeError: property has no deleter");
  EXPECT_EQ(run("q[1]"), "TypeError: 'int' object is not an instance of 'str'");
  EXPECT_EQ(run("q['a'] = 5\nresult = q.value"), "5.0");
  EXPECT_EQ(run("del q['a']"), "NotImplementedError: can't delete item");
  EXPECT_EQ(run("h = q.handle()\nh.owner_value = 1"),
            "AttributeError: attribute 'owner_value' of 'builtins.ProbeHandle' objects is not writable");
  EXPECT_EQ(run("result = q.handle().owner_value"), "5.0");
}

TEST_F(Binding, TextsWithNulCharactersAreKeptWhole) {
  // The name is a three-character str with a NUL in the middle, and both the property and the
  // keyword error keep it whole.
  EXPECT_EQ(run("q = Probe('a\\x00b')\nresult = (q.name == 'a\\x00b', len(q))"), "(True, 3)");
  EXPECT_EQ(run("try:\n  p.add_track('a', **{'x\\x00y': 1})\nexcept TypeError as e:\n  result = repr(str(e))"),
            "\"Probe.add_track() got an unexpected keyword argument 'x\\x00y'\"");
}

// Under an exclusive outer hold, an inner shared hold is refused as "Already mutably borrowed" and
// an inner exclusive one as "Already borrowed".
TEST_F(Binding, BorrowFlagsRefuseReentrantUse) {
  // The exclusive hold of the outer call refuses every other hold of the same object.
  EXPECT_EQ(run("p.call_exclusive(lambda: p.value)"), "RuntimeError: Already mutably borrowed");
  EXPECT_EQ(run("p.call_exclusive(lambda: p.delete())"), "RuntimeError: Already borrowed");
  // Shared holds combine; an exclusive one is refused under them.
  EXPECT_EQ(run("result = p.call_shared(lambda: p.call_shared(lambda: p.value) > 0)"), "True");
  EXPECT_EQ(run("p.call_shared(lambda: p.delete())"), "RuntimeError: Already borrowed");
  // A conversion that runs Python code while the project is held exclusively.
  EXPECT_EQ(run("class F:\n  def __float__(self): return p.value\n"
                "p.get_frame(F())"),
            "RuntimeError: Already mutably borrowed");
  // Holds are released on every path: the object works afterwards.
  EXPECT_EQ(run("result = p.track('x')"), "['x']");
}

// ProbeHandle members convert their arguments first and enter the owner afterwards, unlike
// get_frame above.
TEST_F(Binding, HandlesConvertBeforeEnteringTheirOwner) {
  EXPECT_EQ(run("h = p.handle()\nclass G:\n  def __float__(self): return p.value * 0 + 1\n"
                "result = h.touch(G())"),
            "1.0");
  // The owner busy in another call: an internal error, not an ordinary exception.
  EXPECT_EQ(run("p.call_exclusive(lambda: h.owner_value)"), "InternalError: Already borrowed");
  // The except Exception branch is skipped, since InternalError derives from BaseException only
  // and lives in the pelorin module.
  EXPECT_EQ(run("try:\n  p.call_exclusive(lambda: h.owner_value)\nexcept Exception:\n  result = 'caught'\n"
                "except BaseException as e:\n  result = (type(e).__module__, type(e).__name__, isinstance(e, Exception))"),
            "('pelorin', 'InternalError', False)");
}

// Both the thrown and the returned internal error release the call's hold, so delete works
// afterwards.
TEST_F(Binding, InternalErrorsBecomeTheInternalErrorException) {
  EXPECT_EQ(run("p.fail()"), "InternalError: renderer initialized");
  EXPECT_EQ(run("p.fail_result()"), "InternalError: track exists");
  // The hold taken for the failed call is released.
  EXPECT_EQ(run("result = p.delete()"), "[]");
}

// Each callable runs on a fresh thread that is joined before the next starts, so out keeps their
// order. The InternalError escapes except Exception and lands in the BaseException branch, which
// keeps only the first line of its message.
TEST_F(Binding, ObjectsAreBoundToTheirThread) {
  const char* snippet =
      "import threading\n"
      "out = []\n"
      "def use(f):\n"
      "  try:\n"
      "    f()\n"
      "    out.append('ok')\n"
      "  except Exception as e:\n"
      "    out.append('Exception ' + str(e))\n"
      "  except BaseException as e:\n"
      "    out.append(type(e).__name__ + ' ' + str(e).splitlines()[0])\n"
      "for f in (lambda: p.track('x'), lambda: p.value, lambda: repr(p), lambda: p.handle()):\n"
      "  t = threading.Thread(target=use, args=(f,))\n"
      "  t.start()\n"
      "  t.join()\n"
      "result = out\n";
  const std::string message =
      "InternalError assertion `left == right` failed: pelorin::probe::Probe is unsendable, but sent to another thread";
  EXPECT_EQ(run(snippet), "['" + message + "', '" + message + "', '" + message + "', '" + message + "']");
  // A class that is not thread-bound can be used anywhere.
  EXPECT_EQ(run("loose = Loose()\nt = threading.Thread(target=use, args=(lambda: repr(loose),))\n"
                "out.clear()\nt.start()\nt.join()\nresult = out"),
            "['ok']");
}

// box.clear runs on the new thread and drops the last reference to the Probe there. The error
// reaches sys.unraisablehook, which is set to collect it and restored after the join.
TEST_F(Binding, ThreadBoundObjectsFreedElsewhereAreReportedAndLeaked) {
  const char* snippet =
      "import sys, threading\n"
      "seen = []\n"
      "sys.unraisablehook = lambda u: seen.append((type(u.exc_value).__name__, str(u.exc_value)))\n"
      "box = [Probe('far')]\n"
      "t = threading.Thread(target=box.clear)\n"
      "t.start()\n"
      "t.join()\n"
      "sys.unraisablehook = sys.__unraisablehook__\n"
      "result = seen\n";
  EXPECT_EQ(run(snippet),
            "[('RuntimeError', 'pelorin::probe::Probe is unsendable, but is being dropped on another thread')]");
}

}  // namespace
}  // namespace pelorin::py
