#pragma once
// What the video and the audio readers share about a media container: which containers are
// read at all.

#include <string>

namespace pelorin::decoder {

// True when one of the comma-separated demuxer names is a container read here.
bool container_allowed(const char* names) noexcept;
// The containers read here as the library's comma-separated list.
const std::string& container_whitelist();

}  // namespace pelorin::decoder
