#pragma once
// Bytes from the operating system's cryptographic random source, for
// secrets a peer must not guess (the phone viewer's access key).

#include <cstdint>
#include <span>

#include "util/result.hpp"

namespace tarnis::platform {

// Fills `out` completely, or returns the system's error.
util::Result<> random_bytes(std::span<std::uint8_t> out);

}  // namespace tarnis::platform
