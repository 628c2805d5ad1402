#pragma once
// The project's table of imported files, keyed by MediaId. Entries never change once entered.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pelorin/models/error.hpp"
#include "pelorin/models/ids.hpp"
#include "pelorin/models/project.hpp"

namespace pelorin::models {

// Enters the entry under its own id and returns that id. An entry whose id the pool already
// holds is given a fresh id instead of replacing the other.
MediaId insert_media(Project& project, MediaSource entry);

const MediaSource* find_media(const Project& project, MediaId id) noexcept;

// The first entry (storage order) that denotes the same file as `path`: equal as paths
// ('/' separates; empty and "." components do not count; letter case counts), or equal as
// such once both are resolved by the file system. A path that cannot be resolved matches
// only by its text. Never fails.
std::optional<MediaId> find_media_by_path(const Project& project, std::string_view path);

// The first entry (storage order) whose file is the very file `path` names: the same device
// and inode, so other spellings, hard links and symbolic links are caught. None when `path`
// names no existing file. What a write must never replace.
const MediaSource* media_file_at(const Project& project, const std::string& path);

// "{path}: would overwrite the project's media file {entry path}", the refusal of a write
// onto media_file_at.
std::string media_overwrite_refusal(std::string_view path, const MediaSource& media);

// MediaInUse while any clip on any track plays the entry (checked first), UnknownMedia when
// the pool has no such entry; otherwise the entry, taken out of the pool.
ModelResult<MediaSource> remove_media(Project& project, MediaId id);

// The entries in storage order.
inline const std::map<MediaId, MediaSource>& media_pool_iter(const Project& project) noexcept {
  return project.media;
}

}  // namespace pelorin::models
