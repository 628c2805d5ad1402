#include "pelorin/models/persist/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "file_descriptor.hpp"
#include "os_error.hpp"
#include "pelorin/models/file_replace.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/media_pool.hpp"
#include "persist/document.hpp"
#include "persist/values.hpp"
#include "pelorin/unicode/utf8.hpp"

namespace pelorin::models {

namespace {

ModelError invalid_project(std::string text) {
  return ModelError{ModelError::InvalidProject{std::move(text)}};
}

// The field path from `first` on: keys joined by '.', array positions as [i].
std::string field_path(const std::vector<JsonWriter::PathStep>& path, std::size_t first) {
  std::string text;
  for (std::size_t i = first; i < path.size(); ++i) {
    if (path[i].array) {
      text += "[" + std::to_string(path[i].index) + "]";
    } else {
      if (!text.empty()) text += '.';
      text += path[i].key;
    }
  }
  return text;
}

// The writer's message; for a number that is not finite (only a loaded file brings one) also
// which clip and field hold it, so the user can mend it.
std::string writer_failure_text(const JsonWriter& writer) {
  const auto& path = writer.non_finite_path();
  std::string text = *writer.error();
  if (path.empty()) return text;
  const double value = writer.non_finite_value();
  text += std::isnan(value) ? ": nan" : value < 0 ? ": -inf" : ": inf";
  // A clip record is the value of a [clip id, clip] pair in a track's "clips" list.
  for (std::size_t i = path.size(); i-- > 3;) {
    if (!path[i].array && path[i].id && !path[i - 3].array && path[i - 3].key == "clips") {
      return text + " in clip " + std::to_string(*path[i].id) + " at " + field_path(path, i);
    }
  }
  return text + " at " + field_path(path, 0);
}

}  // namespace

// Text forms ------------------------------------------------------------------------------------

std::expected<std::string, SaveError> project_to_json_text(const Project& project) {
  Project copy = project;
  copy.schema.version = kCurrentSchemaVersion;
  copy.schema.kind = std::string(kProjectKind);
  JsonWriter writer;
  write_project_record(writer, copy);
  if (writer.error()) return std::unexpected(SaveError{writer_failure_text(writer)});
  // A document the loader would refuse is not written, so no save leaves a file that cannot
  // be loaded again (the saved file adds one newline to this text).
  if (writer.text().size() >= kMaxProjectFileBytes) {
    return std::unexpected(SaveError{"project file would be larger than " +
                                     std::to_string(kMaxProjectFileBytes) + " bytes"});
  }
  if (writer.value_count() > kJsonMaxValues) {
    return std::unexpected(SaveError{"too many values in one document"});
  }
  return writer.take_text();
}

ModelResult<Project> project_from_json_text(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(invalid_project(parsed.error().to_string()));
  JsonValue document = std::move(*parsed);
  unwrap_legacy_envelope(document);

  auto schema = read_project_schema(document);
  if (!schema) return std::unexpected(std::move(schema.error()));
  if (schema->kind.empty()) schema->kind = std::string(kProjectKind);
  if (auto ok = check_project_schema(*schema); !ok) return std::unexpected(std::move(ok.error()));

  auto project = read_project_record(document);
  if (!project) return std::unexpected(invalid_project(std::move(project.error())));
  project->schema = std::move(*schema);
  return std::move(*project);
}

// Files -----------------------------------------------------------------------------------------

namespace {

// Reads a whole regular file (or stream) of at most kMaxProjectFileBytes.
std::expected<std::string, std::string> read_whole_file(const std::string& path) {
  // Non-blocking open, so that a FIFO without a writer cannot hang the call.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.fd < 0) return std::unexpected(os_error_text(errno));
  const int flags = ::fcntl(file.fd, F_GETFL);
  if (flags >= 0) ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(os_error_text(errno));
  const std::string too_large = "project file is larger than " +
                                std::to_string(kMaxProjectFileBytes) + " bytes";
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxProjectFileBytes) {
    return std::unexpected(too_large);
  }
  std::string text;
  if (S_ISREG(st.st_mode)) text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;  // a FIFO with nothing written
      return std::unexpected(os_error_text(errno));
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > kMaxProjectFileBytes) {
      return std::unexpected(too_large);
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

std::expected<void, SaveError> save_project_file(const Project& project, std::string_view path,
                                                 const std::function<bool()>& proceed) {
  // The whole text first: a writer failure never touches the file, and is the failure
  // reported even when the path could not be opened either.
  auto text = project_to_json_text(project);
  if (!text) return std::unexpected(std::move(text.error()));
  text->push_back('\n');
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(SaveError{std::string(kNulInPathText)});
  }

  const std::string given(path);
  if (const MediaSource* media = media_file_at(project, given)) {
    return std::unexpected(SaveError{media_overwrite_refusal(given, *media)});
  }
  const auto failure = [&given](int code) { return std::unexpected(SaveError{given + ": " + os_error_text(code)}); };
  auto file = ReplacementFile::create(given, "");
  if (!file) return failure(file.error());
  for (std::string_view rest = *text; !rest.empty();) {
    const ssize_t n = ::write(file->fd(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failure(n < 0 ? errno : EIO);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (auto done = file->commit(proceed); !done) return failure(done.error());
  return {};
}

ModelResult<Project> load_project_file(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(invalid_project(std::string(kNulInPathText)));
  }
  auto text = read_whole_file(std::string(path));
  if (!text) return std::unexpected(invalid_project(std::move(text.error())));
  if (!unicode::is_well_formed_utf8(*text)) {
    return std::unexpected(invalid_project("stream did not contain valid UTF-8"));
  }
  auto project = project_from_json_text(*text);
  if (project) advance_id_counters_past(*project);
  return project;
}

}  // namespace pelorin::models
