#pragma once
// The people pack compiled into the program (made by data/people's
// generator at build time).

#include <cstdint>
#include <span>
#include <string_view>

namespace tarnis::people {

// The embedded pack's bytes; they live for the whole run.
std::span<const std::uint8_t> embedded_pack();

}  // namespace tarnis::people
