#include "pelorin/models/persist/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <system_error>

#include "pelorin/models/ids.hpp"
#include "pelorin/models/persist/values.hpp"

namespace pelorin::models {

namespace {

// "No such file or directory (os error 2)".
std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

ModelError invalid_project(std::string text) {
  return ModelError{ModelError::InvalidProject{std::move(text)}};
}

// Closes a descriptor on every way out.
struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int f) : fd(f) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  // The close result, reported once.
  int close_now() {
    const int r = ::close(fd);
    fd = -1;
    return r;
  }
};

}  // namespace

// Text forms ------------------------------------------------------------------------------------

std::expected<std::string, SaveError> project_to_json_text(const Project& project) {
  Project copy = project;
  copy.schema.version = kCurrentSchemaVersion;
  copy.schema.kind = std::string(kProjectKind);
  JsonWriter writer;
  write_project_record(writer, copy);
  if (writer.error()) return std::unexpected(SaveError{*writer.error()});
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

// The mode a plain create would give: 0666 less the process umask (read without changing it).
mode_t default_file_mode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  }
  return 0666 & ~mask;
}

// Writes all of `data`; an error text on failure.
std::optional<std::string> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    if (n == 0) return std::string("failed to write whole buffer");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// The file that a save replaces: a symbolic link is followed, so the link stays and its
// target gets the new content.
std::string resolve_target(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

std::string parent_directory(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Truncates and writes the target in place (where no temporary file can be made beside it).
std::expected<void, SaveError> write_in_place(const std::string& path, std::string_view text) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.fd < 0) return std::unexpected(SaveError{os_error_text(errno)});
  if (auto err = write_all(file.fd, text)) return std::unexpected(SaveError{*err});
  if (file.close_now() != 0) return std::unexpected(SaveError{os_error_text(errno)});
  return {};
}

}  // namespace

std::expected<void, SaveError> save_project_file(const Project& project, std::string_view path) {
  // The whole text first: a writer failure never touches the file, and is the failure
  // reported even when the path could not be opened either.
  auto text = project_to_json_text(project);
  if (!text) return std::unexpected(std::move(text.error()));
  text->push_back('\n');
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(SaveError{std::string(kNulInPathText)});
  }

  const std::string given(path);
  struct stat link {};
  if (::lstat(given.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
      ::access(given.c_str(), F_OK) != 0) {
    // A dangling link: writing through it creates its target, as a plain write would.
    return write_in_place(given, *text);
  }
  const std::string target = resolve_target(given);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists) {
    // Replacing must not get round a file we may not write.
    FileDescriptor probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (probe.fd < 0) return std::unexpected(SaveError{os_error_text(errno)});
    // Replacing would turn a device or pipe into a file, split a file's hard links, or hand
    // another user's file to us: such targets are written in place.
    if (!S_ISREG(existing.st_mode) || existing.st_nlink > 1 || existing.st_uid != ::geteuid()) {
      return write_in_place(target, *text);
    }
  }
  std::string temp = parent_directory(target) + "/." + base_name(target) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // A directory we may not create in can still hold a file we may write, and a name at
    // the length limit leaves no room for the temporary name.
    if (err == EACCES || err == EPERM || err == ENAMETOOLONG) return write_in_place(target, *text);
    return std::unexpected(SaveError{os_error_text(err)});
  }
  FileDescriptor file(fd);
  const auto discard = [&](std::string message) {
    ::unlink(temp.c_str());
    return std::unexpected(SaveError{std::move(message)});
  };

  const mode_t mode = exists ? (existing.st_mode & 0777) : default_file_mode();
  if (::fchmod(file.fd, mode) != 0) {
    // Filesystems without Unix modes (FAT, some network shares) refuse this; the content
    // matters more than the mode, so the save goes on.
  }
  if (auto err = write_all(file.fd, *text)) return discard(*err);
  if (::fsync(file.fd) != 0) return discard(os_error_text(errno));
  if (file.close_now() != 0) return discard(os_error_text(errno));
  if (::rename(temp.c_str(), target.c_str()) != 0) return discard(os_error_text(errno));
  return {};
}

ModelResult<Project> load_project_file(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(invalid_project(std::string(kNulInPathText)));
  }
  auto text = read_whole_file(std::string(path));
  if (!text) return std::unexpected(invalid_project(std::move(text.error())));
  if (!is_valid_utf8(*text)) {
    return std::unexpected(invalid_project("stream did not contain valid UTF-8"));
  }
  auto project = project_from_json_text(*text);
  if (project) advance_id_counters_past(*project);
  return project;
}

}  // namespace pelorin::models
