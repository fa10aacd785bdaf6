#pragma once
// The operating system the program is built for, as a constant. Code whose
// only difference between systems is data (a file name, a folder list, a
// back-end order) chooses with `if constexpr (platform::kWindows)`, so both
// choices compile on every system; system calls stay in this module.

namespace tarnis::platform {

#if defined(_WIN32)
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

}  // namespace tarnis::platform
