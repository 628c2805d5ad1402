#pragma once
// Generated clip content: the command that replaces a clip's content, and the letter cases
// the renderer applies.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pelorin/models/error.hpp"
#include "pelorin/models/generator.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/param.hpp"

namespace pelorin::models {

struct Project;

// Replaces the generated content of a clip. Media clips are refused (TrackCannotHold), the
// preset is applied and the content checked, and the content must suit the clip's track.
// Only generated content is taken: media reaches a clip through the placement commands,
// which check the pool and the source bounds. On failure the clip keeps its content.
ModelResult<void> set_generated_content(Project& project, ClipId clip, Generator content);

// The text the renderer lays out for a case. Full Unicode case mappings without any
// language's rules; Title upper-cases the first character after every whitespace run and
// lower-cases the others one by one. The stored text never changes.
std::string apply_text_case(TextCase text_case, std::string_view text);

}  // namespace pelorin::models
