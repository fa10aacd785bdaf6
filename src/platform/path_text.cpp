/*
 * Converts a path's native text to UTF-8 in a strict and a lossy form. On Windows both join
 * surrogate pairs into code points and differ only at a lone surrogate; elsewhere the bytes are
 * checked and pass unchanged when valid.
 */
#include "platform/path_text.hpp"

#include "util/text.hpp"

namespace tarnis::platform {

// After a false return `out` is not usable text: it holds the part before the bad unit on Windows,
// the raw bytes elsewhere.
bool path_utf8(const std::filesystem::path& path, std::string& out) {
#if defined(_WIN32)
  const std::wstring& w = path.native();
  out.clear();
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t cp = static_cast<char16_t>(w[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= w.size()) return false;
      const char32_t low = static_cast<char16_t>(w[i + 1]);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // For example D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    util::append_utf8(out, cp);
  }
  return true;
#else
  out = path.native();
  return util::is_valid_utf8(out);
#endif
}

std::string path_utf8_lossy(const std::filesystem::path& path) {
#if defined(_WIN32)
  std::string out;
  const std::wstring& w = path.native();
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t cp = static_cast<char16_t>(w[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(w[i + 1]) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Only this unit is replaced; the next is examined afresh, so D83D 0041 gives U+FFFD and
      // then "A".
      cp = U'\uFFFD';
    }
    util::append_utf8(out, cp);
  }
  return out;
#else
  const std::string& bytes = path.native();
  if (util::is_valid_utf8(bytes)) return bytes;
  std::string out;
  for (const char32_t cp : util::decode_utf8(bytes)) util::append_utf8(out, cp);
  return out;
#endif
}

}  // namespace tarnis::platform
