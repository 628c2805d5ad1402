// Clip members on media clips, reached here by entering a media clip straight into the model
// of a script's project.
#include <gtest/gtest.h>

#include "clip.hpp"
#include "embedded.hpp"
#include "pelorin/models/media_pool.hpp"
#include "pelorin/models/placement.hpp"
#include "project.hpp"
#include "track.hpp"

namespace pelorin::py {
namespace {

using testing::run;

// A 30 fps project with a video track holding one clip of a 10 s, 25 fps media entry, which
// plays source ticks 10..60 (0.4 s to 2.4 s) from timeline second 1. The handle is `clip`.
void make_media_clip() {
  ASSERT_EQ(run("import pelorin\n"
                "project = pelorin.Project('media', fps=30)\n"
                "track = project.add_track('video', 'V')\n"
                "result = 'ok'"),
            "ok");
  ASSERT_EQ(run("result = project"), "Project(size=(1920, 1080), fps=30.000, duration=0.000s)");
  // The snippets hand the project and track objects over through a list.
  PyObject* holder = PyList_New(0);
  testing::define("holder", holder);
  ASSERT_EQ(run("holder.append(project)\nholder.append(track)\nresult = len(holder)"), "2");
  PyObject* project_object = PyList_GET_ITEM(holder, 0);
  auto& project = reinterpret_cast<ProjectInstance*>(project_object)->value().model;
  const models::TrackId track =
      reinterpret_cast<TrackInstance*>(PyList_GET_ITEM(holder, 1))->value().id;

  models::MediaSource entry;
  entry.path = "/media/clip.mp4";
  entry.width = 640;
  entry.height = 360;
  entry.frame_rate = {25, 1};
  entry.duration = {250, {25, 1}};
  entry.has_audio = true;
  entry.id = models::next_media_id();
  const models::MediaId media = models::insert_media(project, entry);
  auto id = models::add_media_clip(project, track, media, {{10, {25, 1}}, {50, {25, 1}}},
                                   {30, {30, 1}});
  ASSERT_TRUE(id.has_value());
  auto handle = make_clip_handle(Ref::borrow(project_object), *id);
  ASSERT_TRUE(handle);
  testing::define("clip", handle->get());
  Py_DECREF(holder);
}

TEST(MediaClip, SourceGettersReadTheMediaRange) {
  make_media_clip();
  EXPECT_EQ(run("result = (clip.start, clip.duration, clip.end)"), "(1.0, 2.0, 3.0)");
  EXPECT_EQ(run("result = (clip.source_start, clip.source_duration)"), "(0.4, 2.0)");
  EXPECT_EQ(run("result = type(clip.media).__name__"), "Media");
  EXPECT_EQ(run("result = clip.media is clip.media"), "False");
  EXPECT_EQ(run("result = (clip.speed, clip.reversed)"), "(1.0, False)");
  EXPECT_EQ(run("result = project.size"), "(640, 360)");
}

TEST(MediaClip, SetSpeedHandsTheModelAThousandthRational) {
  make_media_clip();
  struct Case {
    const char* call;
    const char* speed;
  };
  for (const Case& c : {Case{"clip.set_speed(2.5)", "2.5"},
                        Case{"clip.set_speed(1.0)", "1.0"},
                        Case{"clip.set_speed(0.0001)", "0.001"},       // at least 1/1000
                        Case{"clip.set_speed(0.3333)", "0.333"},
                        Case{"clip.set_speed(0.0005)", "0.001"},       // half rounds away from 0
                        Case{"clip.set_speed(1e12)", "2147483.647"},   // numerator clamped
                        Case{"clip.set_speed(2, True)", "2.0"}}) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(run(std::string(c.call) + "\nresult = clip.speed"), c.speed);
  }
  EXPECT_EQ(run("result = clip.reversed"), "True");
  EXPECT_EQ(run("clip.set_speed(2.0, reverse=False)\nresult = (clip.reversed, clip.duration)"),
            "(False, 1.0)");
  EXPECT_EQ(run("clip.set_speed(0.0)"), "ValueError: speed must be positive");
}

TEST(MediaClip, TrimMovesTheSourceWithTheStart) {
  make_media_clip();
  EXPECT_EQ(run("clip.trim(start=2.0)\nresult = (clip.start, clip.end, clip.source_start)"),
            "(2.0, 3.0, 1.4)");
  EXPECT_EQ(run("result = clip.source_duration"), "1.0");
  // The right part's source begins where the left part's ends.
  EXPECT_EQ(run("before = clip.source_duration\nright = clip.split(2.5)\n"
                "result = (abs(clip.source_start + clip.source_duration - right.source_start) < 1e-9,\n"
                "          abs(clip.source_duration + right.source_duration - before) < 1e-9)"),
            "(True, True)");
}

}  // namespace
}  // namespace pelorin::py
