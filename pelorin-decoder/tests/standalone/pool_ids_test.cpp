// A fresh process: the shared id counter of pools and textures starts here at 1.
#include <gtest/gtest.h>

#include "pelorin/decoder/frame_pool.hpp"

namespace dec = pelorin::decoder;

// Pools and textures take ids from one process-wide counter, so these exact values hold only when
// nothing else in the process has taken an id first.
TEST(FramePoolIds, FirstPoolAndTexturesOfTheProcess) {
  const auto* device = dec::init_shared_decode_device();
  ASSERT_NE(device, nullptr);
  auto source = *device->create_nv12_texture(4, 4);
  auto pool = *dec::create_frame_pool(*device, 4, 4);
  EXPECT_EQ(pool->pool_id(), 1u);
  auto first = dec::acquire_frame_slot(pool, *source, 0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->slot(), 0u);
  // The pool took id 1, so the first slot's texture takes the next value, 2.
  EXPECT_EQ(first->surface().texture_id, 2u);
  EXPECT_EQ(first->surface().pool_id, 1u);
  EXPECT_EQ(first->surface().fence_value, 1u);

  auto second_pool = *dec::create_frame_pool(*device, 4, 4);
  // 3, because the first slot's texture already took 2.
  EXPECT_EQ(second_pool->pool_id(), 3u);
  // The first slot is still held, so this is a new acquisition from the same pool: it takes
  // texture id 4 and raises that pool's fence to 2.
  auto second = dec::acquire_frame_slot(pool, *source, 0);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->surface().texture_id, 4u);
  EXPECT_EQ(second->surface().fence_value, 2u);
  auto other = dec::acquire_frame_slot(second_pool, *source, 0);
  ASSERT_TRUE(other.has_value());
  // Texture ids keep counting across pools: 5 follows the 4 given in the first pool.
  EXPECT_EQ(other->surface().texture_id, 5u);
  EXPECT_EQ(other->surface().fence_value, 1u);  // fence values count per pool
}
