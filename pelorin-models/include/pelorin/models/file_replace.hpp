#pragma once
// Replacing a user's file without risking it: the new content goes into a hidden temporary
// file beside the target and is renamed over it only once complete, so a failure at any
// point leaves whatever was at the path as it was.

#include <expected>
#include <string>
#include <string_view>

namespace pelorin::models {

// The file a write to `path` lands on: symbolic links followed, a dangling one too, so that
// replacing the file keeps the links. `path` unchanged when there is no link to follow.
std::string resolve_write_target(const std::string& path);

class ReplacementFile {
 public:
  // An empty hidden file ".{name}.XXXXXX{suffix}" in the directory of `target` (a path
  // resolve_write_target gave), open for writing, with the mode of the file it replaces or,
  // when there is none, the mode a plain create gives. The errno of the failure otherwise.
  static std::expected<ReplacementFile, int> create(std::string target, std::string_view suffix);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Removes the temporary file unless it was committed.
  ~ReplacementFile();

  int fd() const noexcept { return fd_; }
  const std::string& temp_path() const noexcept { return temp_; }
  const std::string& target() const noexcept { return target_; }

  // Flushes the content to the disk and renames the temporary file over the target; on
  // failure the temporary file is removed and the target left as it was.
  std::expected<void, int> commit();

 private:
  ReplacementFile(std::string target, std::string temp, int fd) noexcept
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  void discard() noexcept;

  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

}  // namespace pelorin::models
