#pragma once
// The phone viewer's access key: six characters that every viewer must
// present. It is drawn from the system's random source, so knowing when the
// server started tells a peer nothing about it; it is never logged.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnis::remote {

// Lower-case letters without i, l and o, then the digits 2 to 9: nothing in
// it reads as another character on a phone's screen.
inline constexpr std::string_view KEY_ALPHABET = "abcdefghjkmnpqrstuvwxyz23456789";
inline constexpr std::size_t kKeyLength = 6;

// A new key from the system's random source; an error when it fails.
util::Result<std::string> new_access_key();

// A new key from `next_byte`: bytes of 248 and more are skipped (248 is
// 8 × 31), each other byte gives the character at its value modulo 31, so
// every character is equally likely when the bytes are.
std::string new_access_key(const std::function<std::uint8_t()>& next_byte);

// Whether `given` equals `key`, in a time that depends on their lengths only,
// not on where they first differ.
bool key_matches(std::string_view given, std::string_view key);

}  // namespace tarnis::remote
