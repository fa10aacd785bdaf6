#include "app/song_time.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace tarnis::app {

std::string fmt_minutes_seconds(double seconds) {
  // Also -0.0, whose text would carry a sign.
  if (!std::isfinite(seconds) || !(seconds > 0.0)) return "0:00.0";
  // fmt's fixed text is exact, so the rounding happens once, here, and the
  // split below works on decimal digits: no product or quotient of doubles
  // can round a second time, however large the value.
  fmt::memory_buffer text;
  fmt::format_to(std::back_inserter(text), "{:.1f}", seconds);
  const char tenth = text[text.size() - 1];
  const std::size_t whole_digits = text.size() - 2;  // before ".d"

  // Long division of the whole seconds by 60, digit by digit.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t minutes = 0;
  unsigned rest = 0;
  for (std::size_t i = 0; i < whole_digits; ++i) {
    rest = rest * 10 + static_cast<unsigned>(text[i] - '0');
    const unsigned digit = rest / 60;
    rest %= 60;
    minutes = minutes > (kMax - digit) / 10 ? kMax : minutes * 10 + digit;
  }
  return fmt::format("{}:{:02}.{}", minutes, rest, tenth);
}

}  // namespace tarnis::app
