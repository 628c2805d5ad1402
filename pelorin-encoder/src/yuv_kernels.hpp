#pragma once
// The conversion's inner loops, exposed so tests and benchmarks can hold each one against
// the others. Every kernel writes exactly the same bytes.

#include <cstddef>
#include <cstdint>

namespace pelorin::encoder::detail {

enum class Nv12Kernel : std::uint8_t { Scalar, Sse2, Avx2 };

bool nv12_kernel_available(Nv12Kernel kernel);

// The fastest kernel this processor runs.
Nv12Kernel best_nv12_kernel();

// Where the conversion writes: W x H luma bytes in rows `y_stride` apart and H / 2 rows of
// W interleaved (U, V) bytes `uv_stride` apart (W, H: width and height rounded down to
// even). Nothing between the rows is touched.
struct Nv12Planes {
  std::uint8_t* y = nullptr;
  std::size_t y_stride = 0;
  std::uint8_t* uv = nullptr;
  std::size_t uv_stride = 0;
};

// The input layout and the planes have been checked.
void rgba_to_nv12_into(Nv12Kernel kernel, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                       std::size_t stride, bool bt709, const Nv12Planes& out);

// The same into one buffer of nv12_size(width, height) bytes, rows packed.
void rgba_to_nv12_into(Nv12Kernel kernel, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                       std::size_t stride, bool bt709, std::uint8_t* out);

}  // namespace pelorin::encoder::detail
