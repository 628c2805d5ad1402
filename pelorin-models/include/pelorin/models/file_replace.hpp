#pragma once
// Replacing a user's file without risking it: the new content goes into a temporary file and
// takes the target's place only once complete, so a failure while it is made leaves whatever
// was at the path as it was.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin::models {

// The file a write to `path` lands on: symbolic links followed, a dangling one too, so that
// replacing the file keeps the links. `path` unchanged when there is no link to follow;
// ELOOP for a loop of links, which no open could follow either.
std::expected<std::string, int> resolve_write_target(const std::string& path);

// The descriptor of this process that `path` names, when it names one: /dev/stdout, /dev/fd/N,
// /proc/self/fd/N, or a link to one of these. Told by the folder, not by the file: an entry of
// our own descriptors' folder. EBADF when the name is of a descriptor that is not open.
std::expected<std::optional<int>, int> own_descriptor(const std::string& path);

// The one rule for writing over a user's file, for saves and exports alike. Everything
// knowable about the target is checked when the file is created, before any content is made.
class ReplacementFile {
 public:
  // An empty temporary file for the new content of `path`, which names what open(2) would open
  // (symbolic links followed, /dev/stdout and /proc/self/fd/N included). Refused, with the
  // errno an open for writing would give: a loop of links, a folder, a file we may not write,
  // a pipe no one reads, a missing folder, a name longer than its folder takes, a folder that
  // takes no new file where there is no file yet.
  //
  // A name of one of this process's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
  // or a link to one) is written through that descriptor at commit, at its current position,
  // whatever it is open on: a script's standard output redirected to a file keeps what was
  // written before and goes on after the content. EBADF when that descriptor is not open, or
  // not for writing; ENXIO when it is a pipe no one reads.
  //
  // The content replaces the target by a rename: a hidden ".{name}.XXXXXX{suffix}" beside it,
  // with the mode, group and extended attributes (ACLs among them) of the file it replaces or,
  // when there is none, what a plain create gives. Where a rename would change more than the
  // content (a device or pipe, a file with other hard links, of another owner, mounted over
  // its name, or whose group or attributes the temporary file cannot take) or the folder takes
  // no new file, the content is copied over the target in place at commit, after space for
  // all of it is reserved, through the descriptor opened here; its temporary file then lies
  // beside it when it can, else in the system's temporary folder.
  static std::expected<ReplacementFile, int> create(const std::string& path, std::string_view suffix);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Removes the temporary file unless it was committed, from the folder it was made in
  // whatever became of that folder's path.
  ~ReplacementFile();

  int fd() const noexcept { return fd_; }
  const std::string& temp_path() const noexcept { return temp_; }
  const std::string& target() const noexcept { return target_; }
  bool in_place() const noexcept { return in_place_; }

  // Flushes the content to the disk and puts it in place of the target, by rename or by copy;
  // the temporary file is removed either way. A rename is made durable before this returns:
  // the folder is synced too (where its file system syncs folders), and a failure to sync it
  // is reported though the new file is then in place. `proceed`, when given, is asked last before the
  // target changes: false stops there with ECANCELED. A failed rename, or a copy that found
  // no room, leaves the target as it was.
  std::expected<void, int> commit(const std::function<bool()>& proceed = {});

 private:
  struct Temporary;  // a temporary file and its folder, held open until a ReplacementFile takes them
  ReplacementFile() = default;
  static std::expected<ReplacementFile, int> at_descriptor(const std::string& path, int number,
                                                           std::string_view suffix);
  static std::expected<Temporary, int> make_temporary_for(const std::string& target, bool beside, bool exists,
                                                          std::string_view suffix);
  static ReplacementFile take(Temporary temporary, std::string target, int target_fd);
  void discard() noexcept;

  std::string target_;
  std::string temp_;       // the temporary file's path, for opening it by name
  std::string temp_name_;  // its name in the folder below
  int folder_fd_ = -1;     // the folder it was made in, held from the start
  int fd_ = -1;
  int target_fd_ = -1;     // a target written in place, held from the start
  bool in_place_ = false;
  bool at_position_ = false;  // written from a shared descriptor's position, not over all of it
};

}  // namespace pelorin::models
