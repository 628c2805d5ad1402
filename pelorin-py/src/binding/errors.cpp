#include "binding/errors.hpp"

#include <cstdio>
#include <cstdlib>

namespace pelorin::py {

namespace {

[[noreturn]] void abort_with(const char* message) noexcept {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// Decodes one UTF-8 sequence at `text[i]`; an invalid sequence gives U+FFFD and one byte.
char32_t decode_utf8(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return cp;
}

}  // namespace

std::unexpected<Raised> raise(PyObject* type, std::string_view message) {
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (text == nullptr) return raised();
  PyErr_SetObject(type, text);
  Py_DECREF(text);
  return raised();
}

PyObject* internal_error_type() {
  static PyObject* type = nullptr;
  if (type == nullptr) {
    type = PyErr_NewException("pelorin.InternalError", PyExc_BaseException, nullptr);
  }
  return type;
}

std::unexpected<Raised> internal_error(std::string_view message) {
  PyObject* type = internal_error_type();
  if (type == nullptr) abort_with("uncaught panic at ffi boundary");
  return raise(type, message);
}

void set_escaped_exception(std::exception_ptr error) noexcept {
  try {
    try {
      std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      internal_error(e.what());
    } catch (...) {
      internal_error("unknown internal error");
    }
  } catch (const std::bad_alloc&) {
    out_of_memory();
  } catch (...) {
    abort_with("uncaught panic at ffi boundary");
  }
}

void out_of_memory() noexcept { abort_with("memory allocation failed"); }

void add_note(std::string_view note) {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr && PyObject_HasAttrString(value, "add_note")) {
    PyObject* text = PyUnicode_FromStringAndSize(note.data(), static_cast<Py_ssize_t>(note.size()));
    PyObject* result = text ? PyObject_CallMethod(value, "add_note", "O", text) : nullptr;
    Py_XDECREF(text);
    Py_XDECREF(result);
    PyErr_Clear();
  }
  PyErr_Restore(type, value, traceback);
}

std::string quoted_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t cp = decode_utf8(text, i);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    const bool valid = !(cp == 0xFFFD && text.substr(start, i - start) != "\xEF\xBF\xBD");
    if (valid && Py_UNICODE_ISPRINTABLE(static_cast<Py_UCS4>(cp))) {
      out.append(text.substr(start, i - start));
    } else {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
      out += buffer;
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace pelorin::py
