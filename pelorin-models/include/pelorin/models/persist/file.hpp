#pragma once
// Saving and loading project files.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "pelorin/models/error.hpp"
#include "pelorin/models/project.hpp"

namespace pelorin::models {

// The i/o error of a path holding a NUL character, which no file name can hold.
inline constexpr std::string_view kNulInPathText = "strings passed to WinAPI cannot contain NULs";

// A failed save: an operating-system error, or the writer's own message.
struct SaveError {
  std::string message;
  friend bool operator==(const SaveError&, const SaveError&) = default;
};

// Writes the project (with header version 2, kind "pelorin.project", its own extensions) as
// one pretty document and a newline. The text is built whole first and replaces the file by
// the rules of ReplacementFile, which exports follow too: a failure leaves any existing file
// intact; a symbolic link is followed; a device, a pipe, a file with other hard links, of
// another owner or in a folder that takes no new file is written in place after its space is
// reserved; a file we may not write, a loop of links or a name too long for its folder is
// refused. A path naming one of the project's media files (by identity: any spelling, hard or
// symbolic link) is refused with "{path}: would overwrite the project's media file {media
// path}". A path holding a NUL fails with "strings passed to WinAPI cannot contain NULs";
// system failures read "{path}: {system message} (os error {code})". `proceed`, when given, is
// asked once the new text is on the disk, last before the file changes: false stops the save
// there, the file as it was, with "{path}: Operation canceled (os error 125)".
std::expected<void, SaveError> save_project_file(const Project& project, std::string_view path,
                                                 const std::function<bool()>& proceed = {});

// Reads a project file of at most 64 MiB into a new project: InvalidProject with the cause's
// text, or UnsupportedSchema. After a successful load the id counters are raised past every
// id the project holds, so later edits cannot reuse a loaded id.
ModelResult<Project> load_project_file(std::string_view path);

// The document text as saved (without the final newline); error is the writer's message,
// or a refusal of a document too large for the loader to take back.
std::expected<std::string, SaveError> project_to_json_text(const Project& project);
// Loading from text already read (everything after reading the file).
ModelResult<Project> project_from_json_text(std::string_view text);

}  // namespace pelorin::models
