// A fresh process whose decode device cannot be made: one warning, no retry.
#include <gtest/gtest.h>

#include "pelorin/core/events.hpp"
#include "decoder_testing.hpp"
#include "pelorin/decoder/decode_device.hpp"

namespace dec = pelorin::decoder;
namespace ev = pelorin::events;

// Both calls share one capture, and the second runs with the fault cleared, so a null result and a
// single record show that the failed creation is kept and neither retried nor warned about again.
TEST(NoDecodeDevice, CreationFailsOnceWarnsOnceAndIsNeverRetried) {
  ev::ScopedCapture capture;
  dec::test_hooks::set_fault(dec::test_hooks::Fault::CreateDevice, dec::PlatformCode::NoDevice);
  EXPECT_EQ(dec::init_shared_decode_device(), nullptr);
  dec::test_hooks::set_fault(dec::test_hooks::Fault::CreateDevice, std::nullopt);
  EXPECT_EQ(dec::init_shared_decode_device(), nullptr);  // the cell stays empty

  // One record across two calls: the second call adds no warning of its own.
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "pelorin_decoder::wmf_d3d");
  EXPECT_EQ(records[0].level, ev::Level::Warn);
  EXPECT_EQ(records[0].message, "no D3D11 decode device; Media Foundation will decode in software");
  EXPECT_EQ(records[0].fields, "error=No hardware video decode device is available. (0xA0D30001)");
}
