#include "pelorin/models/media_pool.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "path_text.hpp"

namespace pelorin::models {

namespace {

// Splits off the next component that counts, or an empty view at the end. Only '/'
// separates here: a backslash is an ordinary file-name character on this platform.
std::string_view next_component(std::string_view& rest) noexcept {
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (!part.empty() && part != ".") return part;
  }
  return {};
}

// The path through the file system, symbolic links and "..", resolved; none when it cannot
// be resolved (missing, unreadable, or a text the system cannot take).
std::optional<std::string> canonical_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr),
                                                      &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace

bool same_path_text(std::string_view a, std::string_view b) noexcept {
  // The root counts: "/a" and "a" are different paths.
  const bool a_rooted = !a.empty() && a.front() == '/';
  const bool b_rooted = !b.empty() && b.front() == '/';
  if (a_rooted != b_rooted) return false;
  for (;;) {
    const std::string_view pa = next_component(a);
    const std::string_view pb = next_component(b);
    if (pa != pb) return false;
    if (pa.empty()) return true;
  }
}

MediaId insert_media(Project& project, MediaSource entry) {
  // The counters are kept past loaded ids; this guards a hand-made entry that reuses one.
  while (project.media.contains(entry.id)) entry.id = next_media_id();
  const MediaId id = entry.id;
  project.media.emplace(id, std::move(entry));
  return id;
}

const MediaSource* find_media(const Project& project, MediaId id) noexcept {
  auto it = project.media.find(id);
  return it == project.media.end() ? nullptr : &it->second;
}

std::optional<MediaId> find_media_by_path(const Project& project, std::string_view path) {
  bool resolved_query = false;
  std::optional<std::string> query;  // resolved on first need, once
  for (const auto& [id, entry] : project.media) {
    if (same_path_text(entry.path, path)) return id;
    if (!resolved_query) {
      query = canonical_path(path);
      resolved_query = true;
    }
    if (!query) continue;
    const auto stored = canonical_path(entry.path);
    if (stored && same_path_text(*stored, *query)) return id;
  }
  return std::nullopt;
}

const MediaSource* media_file_at(const Project& project, const std::string& path) {
  struct stat target {};
  if (path.empty() || path.find('\0') != std::string::npos || ::stat(path.c_str(), &target) != 0) return nullptr;
  for (const auto& [id, entry] : project.media) {
    struct stat media {};
    if (entry.path.find('\0') != std::string::npos || ::stat(entry.path.c_str(), &media) != 0) continue;
    if (media.st_dev == target.st_dev && media.st_ino == target.st_ino) return &entry;
  }
  return nullptr;
}

std::string media_overwrite_refusal(std::string_view path, const MediaSource& media) {
  std::string text(path);
  text += ": would overwrite the project's media file ";
  text += media.path;
  return text;
}

ModelResult<MediaSource> remove_media(Project& project, MediaId id) {
  // Every track, not only those in the order: a loaded file may leave one out of it.
  for (const auto& [track_id, track] : project.timeline.tracks) {
    for (const auto& [clip_id, clip] : track.clips) {
      const ClipSource::Media* m = clip.content.media();
      if (m != nullptr && m->media == id) return model_failure(ModelError::MediaInUse{id});
    }
  }
  auto it = project.media.find(id);
  if (it == project.media.end()) return model_failure(ModelError::UnknownMedia{id});
  MediaSource entry = std::move(it->second);
  project.media.erase(it);
  return entry;
}

}  // namespace pelorin::models
