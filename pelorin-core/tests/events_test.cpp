/*
 * Exercises the event receiver: nothing is delivered without one, a capture keeps field formatting
 * and order, nested captures restore their predecessor, and events arrive from other threads.
 */
#include "pelorin/core/events.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace ev = pelorin::events;

TEST(Events, NothingIsReceivedWithoutAReceiver) {
  EXPECT_FALSE(ev::enabled());
  // With no receiver set, emitting simply drops the event; this needs no capture to be alive
  // during the test.
  ev::emit("pelorin_test::events", ev::Level::Info, "dropped", {{"n", std::int64_t{1}}});
}

TEST(Events, CaptureSeesTargetLevelAndFieldsInOrder) {
  ev::ScopedCapture capture;
  ASSERT_TRUE(ev::enabled());
  ev::emit("pelorin_render::render", ev::Level::Debug, "frame",
           {{"tick", std::int64_t{-3}}, {"layers", std::uint64_t{2}}, {"ms", 1.5},
            {"gpu", true}, {"backend", std::string_view("OpenGLES")}});
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "pelorin_render::render");
  EXPECT_EQ(records[0].level, ev::Level::Debug);
  EXPECT_EQ(records[0].message, "frame");
  // The fields join in the given order: a negative int64, an unsigned value, a double in shortest
  // form, a bool as true, and a copied string_view.
  EXPECT_EQ(records[0].fields, "tick=-3 layers=2 ms=1.5 gpu=true backend=OpenGLES");
}

TEST(Events, CapturesNestAndRestoreThePreviousReceiver) {
  ev::ScopedCapture outer;
  {
    ev::ScopedCapture inner;
    ev::emit("t", ev::Level::Warn, "inner");
    EXPECT_EQ(inner.records().size(), 1u);
  }
  // Once inner ends, outer is the receiver again. Inner's event went only to inner, so outer holds
  // just this one.
  ev::emit("t", ev::Level::Trace, "outer");
  auto records = outer.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "outer");
}

TEST(Events, EmittedFromOtherThreads) {
  ev::ScopedCapture capture;
  std::thread t([] { ev::emit("t", ev::Level::Info, "from thread"); });
  t.join();
  EXPECT_EQ(capture.records().size(), 1u);
}

TEST(Events, LevelNames) {
  EXPECT_EQ(ev::level_name(ev::Level::Trace), "TRACE");
  EXPECT_EQ(ev::level_name(ev::Level::Debug), "DEBUG");
  EXPECT_EQ(ev::level_name(ev::Level::Info), "INFO");
  EXPECT_EQ(ev::level_name(ev::Level::Warn), "WARN");
}
