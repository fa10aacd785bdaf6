/*
 * Turns the one embedded Vietnamese document into the text for a given language. localized_page
 * takes the document from embedded_page and hands it to localize_page, which edits its own copy:
 * first the language attribute, then phrase by phrase, escaping what it inserts. No result is
 * kept, so each call repeats the whole work.
 */
#include "remote/page.hpp"

#include <utility>

namespace tarnis::remote {

namespace {

constexpr std::string_view kSourceRoot = "<html lang=\"vi\">";

// Every occurrence of `from` in `text` becomes `to`, left to right; the
// inserted text is not searched again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty `from` would be found again without moving `start`, so the loop below would never
  // end.
  if (from.empty()) return;
  std::string out;
  std::size_t start = 0;
  std::size_t found = text.find(from);
  if (found == std::string::npos) return;
  out.reserve(text.size() + (to.size() > from.size() ? 4 * (to.size() - from.size()) : 0));
  for (; found != std::string::npos; found = text.find(from, start)) {
    out.append(text, start, found - start);
    out.append(to);
    start = found + from.size();
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string_view embedded_page() {
  const std::span<const EmbeddedText> files = embedded_page_files();
  return files.empty() ? std::string_view() : files.front().text;
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string localize_page(std::string_view page, std::string_view code, const Translate& translate) {
  std::string text(page);
  if (code == "vi") return text;
  std::string root(kSourceRoot);
  root.replace(root.find("vi"), 2, escape_html(code));
  replace_all(text, kSourceRoot, root);
  for (const std::string_view phrase : PAGE_PHRASES) {
    // Each pass also searches the translations inserted before it, so a translation must not
    // contain a phrase that comes later in the list.
    replace_all(text, phrase, escape_html(translate(phrase)));
  }
  return text;
}

std::string localized_page(std::string_view code) {
  return localize_page(embedded_page(), code, [](std::string_view phrase) { return i18n::tr(phrase); });
}

}  // namespace tarnis::remote
