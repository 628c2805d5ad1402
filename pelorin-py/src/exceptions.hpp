#pragma once
// The module's five exception classes and the mapping of the lower layers' errors to them.
// Every function returns the "exception pending" result for the member to return.
#include <string>
#include <string_view>
#include <system_error>

#include "binding/ref.hpp"
#include "pelorin/core/decode_error.hpp"
#include "pelorin/models/error.hpp"
#include "pelorin/render/error.hpp"

namespace pelorin::py {

enum class ExceptionClass { Pelorin, Overlap, TrackKind, Media, Render };

// The class object, made once per process on first use (null with an exception pending
// when it cannot be made).
PyObject* exception_class(ExceptionClass which);

// Adds the five classes to the module in their order, appending each name to __all__.
Status register_exceptions(PyObject* module);

// Sets `which(text)` as the pending exception; the text is kept whole.
std::unexpected<Raised> raise_exception(ExceptionClass which, std::string_view text);

// By variant: MediaError, OverlapError, TrackKindError or PelorinError, with the model's text.
std::unexpected<Raised> model_error_to_py(const models::ModelError& error);
// RenderError with the render error's display text.
std::unexpected<Raised> render_error_to_py(const render::RenderError& error);
// RenderError with the bare i/o error text (no "i/o error: " prefix).
std::unexpected<Raised> io_error_to_render_error(const std::error_code& error);
// MediaError with `text`.
std::unexpected<Raised> media_error_from_message(std::string_view text);
// MediaError with the decode error's text.
std::unexpected<Raised> decode_error_to_py(const core::DecodeError& error);

// The display text of an i/o error: for an operating-system error the system's message and
// " (os error {code})"; an error of another category shows its own message.
std::string io_error_text(const std::error_code& error);

}  // namespace pelorin::py
