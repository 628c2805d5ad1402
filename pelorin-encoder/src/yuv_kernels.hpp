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

// `out` holds nv12_size(width, height) bytes; the input layout has been checked.
void rgba_to_nv12_into(Nv12Kernel kernel, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                       std::size_t stride, bool bt709, std::uint8_t* out);

}  // namespace pelorin::encoder::detail
