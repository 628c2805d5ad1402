/*
 * Chooses a method's calling convention from its text signature and builds a class's type object
 * from its ClassDef. class_object parses each method's and the constructor's signature into their
 * CallInfo, which the entry points read at call time, so the class must be created before any
 * member is called. The tables and the texts they point to are allocated and never freed, and the
 * finished type is stored in the class's type cell.
 */
#include "binding/class.hpp"

#include <cstring>
#include <vector>

namespace pelorin::py {

namespace detail {

int method_flags(const char* signature) {
  const std::string_view text(signature);
  // Any "**" selects the tuple-and-dict form; otherwise "()" or "($self)", as in "fps($self)",
  // takes no arguments, and everything else is the fast call.
  if (text.find("**") != std::string_view::npos) return METH_VARARGS | METH_KEYWORDS;
  const std::string_view params = text.substr(text.find('(') + 1);
  if (params == ")" || params == "$self)") return METH_NOARGS;
  return METH_FASTCALL | METH_KEYWORDS;
}

}  // namespace detail

namespace {

// Texts that the interpreter keeps pointers to for the life of the process.
const char* keep(std::string text) { return (new std::string(std::move(text)))->c_str(); }

}  // namespace

Py<Ref> class_object(const ClassDef& def) {
  // A type already in the cell is returned at once, so the tables are built only the first time.
  if (*def.type_cell != nullptr) return Ref::borrow(reinterpret_cast<PyObject*>(*def.type_cell));

  auto* methods = new std::vector<PyMethodDef>();
  for (const MethodDef& m : def.methods) {
    // The class name is the owner, so argument errors read "Clip.add_track()".
    m.info->sig = parse_signature(m.signature, def.name);
    methods->push_back({keep(m.info->sig.name), m.entry, m.flags, keep(signature_doc(m.signature, nullptr))});
  }
  methods->push_back({nullptr, nullptr, 0, nullptr});

  auto* getset = new std::vector<PyGetSetDef>();
  for (const PropertyDef& p : def.properties) {
    getset->push_back({p.name, p.get, p.set, nullptr, const_cast<char*>(p.value_name)});
  }
  getset->push_back({nullptr, nullptr, nullptr, nullptr, nullptr});

  std::vector<PyType_Slot> slots;
  const char* doc = nullptr;
  if (def.constructor_signature != nullptr) {
    // With a constructor signature the class docstring takes the signature form; otherwise a plain
    // doc is used as given.
    doc = keep(signature_doc(def.constructor_signature, def.doc));
  } else if (def.doc != nullptr) {
    doc = def.doc;
  }
  if (doc != nullptr) slots.push_back({Py_tp_doc, const_cast<char*>(doc)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(def.dealloc)});
  unsigned long flags = Py_TPFLAGS_DEFAULT;
  if (def.constructor.entry != nullptr) {
    Signature sig = parse_signature(def.constructor_signature, "");
    // Parsed without an owner and then renamed, so constructor errors name "Clip.__new__()".
    sig.qualname = std::string(def.name) + ".__new__";
    def.constructor.info->sig = std::move(sig);
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(def.constructor.entry)});
  } else {
    flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  }
  // Each table ends in a terminating entry, so a size above 1 means at least one real member.
  if (methods->size() > 1) slots.push_back({Py_tp_methods, methods->data()});
  if (getset->size() > 1) slots.push_back({Py_tp_getset, getset->data()});
  for (const SlotDef& s : def.slots) slots.push_back({s.slot, s.function});
  slots.push_back({0, nullptr});

  // The text before the last dot becomes the type's __module__, here builtins; the name must
  // outlive the type, hence keep.
  PyType_Spec spec{keep(std::string("builtins.") + def.name), static_cast<int>(def.basicsize), 0,
                   static_cast<unsigned int>(flags), slots.data()};
  PyObject* type = PyType_FromSpec(&spec);
  if (type == nullptr) return raised();
  *def.type_cell = reinterpret_cast<PyTypeObject*>(type);  // kept for the process
  return Ref::borrow(type);
}

}  // namespace pelorin::py
