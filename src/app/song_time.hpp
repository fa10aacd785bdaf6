#pragma once
// Song times as the interface shows them: whole minutes, a colon, then the
// seconds with one decimal, zero-padded to four characters ("1:05.3").

#include <string>

namespace tarnis::app {

// `seconds` (a song position) rounded to tenths first, to nearest with ties
// to even on the exact value as fmt rounds (65.25 reads "1:05.2"), and then
// split, so that 59.96 reads "1:00.0" rather than "0:60.0". Negative or
// non-finite: "0:00.0". Minutes past 2^64 − 1 stay at 2^64 − 1.
std::string fmt_minutes_seconds(double seconds);

}  // namespace tarnis::app
