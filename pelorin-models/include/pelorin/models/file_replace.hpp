#pragma once
// Replacing a user's file without risking it: the new content goes into a temporary file and
// takes the target's place only once complete, so a failure while it is made leaves whatever
// was at the path as it was.

#include <expected>
#include <string>
#include <string_view>

namespace pelorin::models {

// The file a write to `path` lands on: symbolic links followed, a dangling one too, so that
// replacing the file keeps the links. `path` unchanged when there is no link to follow;
// ELOOP for a loop of links, which no open could follow either.
std::expected<std::string, int> resolve_write_target(const std::string& path);

// The one rule for writing over a user's file, for saves and exports alike. Everything
// knowable about the target is checked when the file is created, before any content is made.
class ReplacementFile {
 public:
  // An empty temporary file for the new content of `path` (symbolic links followed). Refused,
  // with the errno an open for writing would give: a loop of links, a folder, a file we may
  // not write, a pipe no one reads, a missing folder, a name longer than its folder takes, a
  // folder that takes no new file where there is no file yet.
  //
  // The content replaces the target by a rename: a hidden ".{name}.XXXXXX{suffix}" beside it,
  // with the mode of the file it replaces or, when there is none, the mode a plain create
  // gives. Where a rename would change more than the content (a device or pipe, a file with
  // other hard links or of another owner) or the folder takes no new file, the content is
  // copied over the target in place at commit, after its space is reserved, through the
  // descriptor opened here; its temporary file then lies beside it when it can, else in the
  // system's temporary folder.
  static std::expected<ReplacementFile, int> create(const std::string& path, std::string_view suffix);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Removes the temporary file unless it was committed.
  ~ReplacementFile();

  int fd() const noexcept { return fd_; }
  const std::string& temp_path() const noexcept { return temp_; }
  const std::string& target() const noexcept { return target_; }
  bool in_place() const noexcept { return target_fd_ >= 0; }

  // Flushes the content to the disk and puts it in place of the target, by rename or by copy;
  // the temporary file is removed either way. A failed rename, or a copy that found no room,
  // leaves the target as it was.
  std::expected<void, int> commit();

 private:
  ReplacementFile(std::string target, std::string temp, int fd, int target_fd) noexcept
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), target_fd_(target_fd) {}
  void discard() noexcept;

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int target_fd_ = -1;  // the target itself, open from the start, when written in place
};

}  // namespace pelorin::models
