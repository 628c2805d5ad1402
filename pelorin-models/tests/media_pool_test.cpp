/*
 * Tests the media pool. Paths are matched by text component-wise under POSIX rules, and by
 * filesystem identity so that symlinks and ".." reach the same entry. Inserting gives a repeated
 * id a fresh one. Removing media is refused while any clip on any track still refers to it. A
 * temporary directory fixture provides real files so that lookups can resolve paths. Because ids
 * come from the shared counters, each helper call gives a new media or clip id.
 */
#include "pelorin/models/media_pool.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "path_text.hpp"
#include "pelorin/models/timeline.hpp"

namespace pelorin::models {
namespace {

namespace fs = std::filesystem;

// Builds a pool entry for a path with a fresh id and fixed 640x360, 30 fps, 300-frame properties.
MediaSource entry_for(std::string path) {
  MediaSource m;
  m.id = next_media_id();
  m.path = std::move(path);
  m.width = 640;
  m.height = 360;
  m.frame_rate = {30, 1};
  m.duration = {300, {30, 1}};
  return m;
}

TEST(SamePathText, ComponentsUnderThisPlatformsRules) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Repeated separators, "." components and a trailing separator are ignored. The root, letter
  // case, backslashes and ".." are significant, and an empty path equals ".".
  const std::vector<Case> cases = {
      {"/media/a.mp4", "/media/a.mp4", true},
      {"/media//a.mp4", "/media/a.mp4", true},
      {"/media/./a.mp4", "/media/a.mp4", true},
      {"/media/a.mp4/", "/media/a.mp4", true},
      {"./media/a.mp4", "media/a.mp4", true},
      {"/media/a.mp4", "media/a.mp4", false},   // the root counts
      {"/media/A.mp4", "/media/a.mp4", false},  // letter case counts
      {"/media\\a.mp4", "/media/a.mp4", false}, // a backslash is part of the name here
      {"/media/x/../a.mp4", "/media/a.mp4", false},  // ".." is a component like any other
      {"/", "//", true},
      {"", ".", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_path_text(c.a, c.b), c.same) << c.a << " vs " << c.b;
    // Each pair is checked both ways, since the comparison must be symmetric.
    EXPECT_EQ(same_path_text(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

struct MediaFiles : ::testing::Test {
  fs::path dir;
  fs::path file;
  fs::path other;
  Project project = new_project("p", 30, 1);

  void SetUp() override {
    char tmpl[] = "/tmp/pelorin-media-pool-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // mkdtemp fills in the XXXXXX. canonical removes any symlinks in the temp directory path, so
    // the lookups below resolve to exactly these paths.
    dir = fs::canonical(tmpl);
    file = dir / "clip.mp4";
    other = dir / "other.mp4";
    std::ofstream(file) << "x";
    std::ofstream(other) << "y";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

TEST_F(MediaFiles, SameFileByOtherRoutes) {
  const MediaId id = insert_media(project, entry_for(file.string()));
  insert_media(project, entry_for(other.string()));

  fs::create_symlink(file, dir / "link.mp4");
  fs::create_directory(dir / "sub");
  const std::vector<std::string> same = {
      file.string(),
      dir.string() + "//./clip.mp4",
      (dir / "sub" / ".." / "clip.mp4").string(),
      (dir / "link.mp4").string(),
  };
  // Doubled slashes, a "sub/.." detour and a symlink all reach the stored file, so each must find
  // the same entry.
  for (const auto& p : same) EXPECT_EQ(find_media_by_path(project, p), id) << p;

  // A relative path, resolved against the working directory.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir / "sub");
  const auto relative = find_media_by_path(project, "../clip.mp4");
  // The working directory is restored before the assertion, so a failure cannot leave later tests
  // running in sub.
  fs::current_path(cwd);
  EXPECT_EQ(relative, id);

  const std::vector<std::string> different = {
      (dir / "CLIP.mp4").string(),  // another name on a case-sensitive file system
      (dir / "missing.mp4").string(),
      dir.string() + "\\clip.mp4",
      "",
      std::string(file.string()) + std::string("\0x", 2),
  };
  for (const auto& p : different) EXPECT_FALSE(find_media_by_path(project, p)) << p;
}

TEST_F(MediaFiles, DeletedFileStillMatchesByText) {
  const MediaId id = insert_media(project, entry_for(file.string()));
  fs::remove(file);
  // Once the file is gone, only text matching works. The "." form still matches, but the ".." form
  // needs the file to resolve and does not.
  EXPECT_EQ(find_media_by_path(project, file.string()), id);
  EXPECT_EQ(find_media_by_path(project, dir.string() + "/./clip.mp4"), id);
  EXPECT_FALSE(find_media_by_path(project, (dir / "sub" / ".." / "clip.mp4").string()));
}

TEST_F(MediaFiles, FirstEntryInStorageOrderWins) {
  const MediaId first = insert_media(project, entry_for(file.string()));
  const MediaId second = insert_media(project, entry_for((dir / "." / "clip.mp4").string()));
  ASSERT_LT(first, second);
  // Both entries name the same file, and the lookup returns the one inserted first.
  EXPECT_EQ(find_media_by_path(project, file.string()), first);
}

TEST(InsertMedia, RepeatedIdGetsAFreshOne) {
  Project p = new_project("p", 30, 1);
  MediaSource a = entry_for("/a.mp4");
  MediaSource b = a;
  b.path = "/b.mp4";
  const MediaId ia = insert_media(p, a);
  // b shares a's id. Insertion gives it a new id and stores that id in the entry.
  const MediaId ib = insert_media(p, b);
  EXPECT_NE(ia, ib);
  EXPECT_EQ(find_media(p, ia)->path, "/a.mp4");
  EXPECT_EQ(find_media(p, ib)->path, "/b.mp4");
  EXPECT_EQ(find_media(p, ib)->id, ib);
}

Clip clip_of(MediaId media, std::int64_t start) {
  Clip c;
  c.id = next_clip_id();
  c.content.value = ClipSource::Media{media, {{0, {30, 1}}, {10, {30, 1}}}};
  c.timeline = {{start, {30, 1}}, {10, {30, 1}}};
  return c;
}

TEST(RemoveMedia, InUseIsCheckedBeforeTheLookup) {
  Project p = new_project("p", 30, 1);
  const MediaId used = insert_media(p, entry_for("/used.mp4"));
  const MediaId unused = insert_media(p, entry_for("/unused.mp4"));
  const MediaId never{987654321};

  Track muted = new_track(TrackKind::Video, "v");
  muted.enabled = false;
  muted.muted = true;
  const TrackId v = add_track(p.timeline, std::move(muted));
  const ClipId c = *insert_clip(p.timeline, v, clip_of(used, 0));
  // A clip may refer to media that is not in the pool.
  ASSERT_TRUE(insert_clip(p.timeline, v, clip_of(never, 20)).has_value());

  struct Case {
    MediaId id;
    ModelError error;
    std::string message;
  };
  const std::vector<Case> cases = {
      {used, {ModelError::MediaInUse{used}},
       "media " + to_string(used) + " is still referenced by one or more clips"},
      // Used by a clip though not in the pool: the use is reported, not the absence.
      {never, {ModelError::MediaInUse{never}},
       "media MediaId#987654321 is still referenced by one or more clips"},
      {MediaId{987654322}, {ModelError::UnknownMedia{MediaId{987654322}}},
       "unknown media: MediaId#987654322"},
  };
  for (const auto& cs : cases) {
    const Project before = p;
    const auto r = remove_media(p, cs.id);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), cs.error);
    EXPECT_EQ(r.error().message(), cs.message);
    // A refused removal must leave the whole project unchanged.
    EXPECT_EQ(p, before);
  }

  const auto gone = remove_media(p, unused);
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(gone->path, "/unused.mp4");

  ASSERT_TRUE(remove_clip(p.timeline, c).has_value());
  // Once its only clip is gone, the media can be removed, and the removed entry is returned.
  const auto removed = remove_media(p, used);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->id, used);
  EXPECT_EQ(find_media(p, used), nullptr);
  EXPECT_EQ(remove_media(p, used).error(), (ModelError{ModelError::UnknownMedia{used}}));
}

TEST(RemoveMedia, FindsAClipOnATrackMissingFromTheOrder) {
  Project p = new_project("p", 30, 1);
  const MediaId m = insert_media(p, entry_for("/m.mp4"));
  // As a loaded file may have it: the track is in the map but not in the order.
  Track stray = new_track(TrackKind::Video, "stray");
  Clip c = clip_of(m, 0);
  stray.clips.emplace(c.id, c);
  p.timeline.tracks.emplace(stray.id, std::move(stray));
  ASSERT_TRUE(p.timeline.order.empty());

  // The use check scans every track in the map, not only the tracks listed in the order, so a
  // stray track's clip still blocks removal.
  const auto r = remove_media(p, m);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), (ModelError{ModelError::MediaInUse{m}}));
  EXPECT_NE(find_media(p, m), nullptr);
}

}  // namespace
}  // namespace pelorin::models
