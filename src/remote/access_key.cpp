#include "remote/access_key.hpp"

#include <array>
#include <optional>
#include <span>

#include "platform/random_bytes.hpp"

namespace tarnis::remote {

namespace {
constexpr unsigned kUsableBytes = 248;  // the largest multiple of 31 that fits a byte
static_assert(KEY_ALPHABET.size() == 31 && kUsableBytes % KEY_ALPHABET.size() == 0);
}  // namespace

std::string new_access_key(const std::function<std::uint8_t()>& next_byte) {
  std::string key;
  key.reserve(kKeyLength);
  while (key.size() < kKeyLength) {
    const std::uint8_t byte = next_byte();
    if (byte >= kUsableBytes) continue;
    key.push_back(KEY_ALPHABET[byte % KEY_ALPHABET.size()]);
  }
  return key;
}

util::Result<std::string> new_access_key() {
  // Skipped bytes are rare (8 in 256), so one draw nearly always suffices;
  // the buffer is refilled when it runs dry.
  std::array<std::uint8_t, 32> pool{};
  std::size_t next = pool.size();
  std::optional<util::Error> failure;
  std::string key = new_access_key([&]() -> std::uint8_t {
    if (failure) return 0;
    if (next == pool.size()) {
      if (auto drawn = platform::random_bytes(pool); !drawn) {
        failure = drawn.error();
        return 0;
      }
      next = 0;
    }
    return pool[next++];
  });
  pool.fill(0);
  if (failure) return std::move(*failure).context("could not make an access key");
  return key;
}

bool key_matches(std::string_view given, std::string_view key) {
  // Every byte of `given` is looked at whatever the outcome.
  unsigned diff = given.size() == key.size() ? 0u : 1u;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const unsigned char expected = key.empty() ? 0 : static_cast<unsigned char>(key[i % key.size()]);
    diff |= static_cast<unsigned>(static_cast<unsigned char>(given[i]) ^ expected);
  }
  return diff == 0;
}

}  // namespace tarnis::remote
