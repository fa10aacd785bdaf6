#pragma once
// What a translation key shows, beyond i18n::tr's look-up.
//
// Context: one Vietnamese text may carry two meanings ("Cao" is a quality
// level, and a height). A key may then end in "##" and a context that tells
// the uses apart, as ImGui's labels do:
//   i18n::tr("Cao")                  "High" in English
//   i18n::tr("Cao##chiều cao")       "Height"
// Each use is a key of its own with its own translation; where no table
// holds the key (and in Vietnamese), tr shows the text before the "##".
//
// Deferred: a message formatted now, in the source language, and translated
// where it is shown, so that a language switch in between reaches it (a
// status a worker thread reports once and the interface draws for hours):
//   send(i18n::deferred(i18n::key("Phát qua: {name} ({rate} Hz)"), ...));
//   ui::weak(status.shown());
// A message whose values are themselves texts of the program (the name of
// an undo step, a mode) keeps them as keys too, so that they follow the
// switch as well:
//   notify(i18n::deferred_keys(i18n::key("Hoàn tác: {}"), step.label));
// A failure whose reason is a message of the program itself (a picture
// module's "kích thước {w}×{h} vượt quá giới hạn") keeps the reason's
// template, so that the reason follows the switch with the sentence:
//   set_status(i18n::deferred_failure(i18n::key("Lỗi mở ảnh: {e}"), reason));

#include <span>
#include <string>
#include <string_view>

#include "i18n/i18n.hpp"

namespace tarnis::i18n {

// `text` without a trailing "##" context.
constexpr std::string_view without_context(std::string_view text) {
  const std::size_t mark = text.find("##");
  return mark == std::string_view::npos ? text : text.substr(0, mark);
}

// `tr_fmt` of a message whose values are keys themselves: each value is
// translated too (as `tr` does, its "##" context left out in Vietnamese).
std::string tr_fmt_keys(std::string_view tpl, std::string_view message);
// `tr_fmt` of a message whose values are messages of `value_tpl`: each
// value is translated as `tr_fmt(value_tpl, value)` would.
std::string tr_fmt_messages(std::string_view tpl, std::string_view message, std::string_view value_tpl);

struct Deferred {
  std::string_view tpl;  // a literal of the program, marked with key(); empty: `text` is shown as it is
  std::string text;      // formatted from `tpl`
  bool keyed = false;    // every value in `text` is a key, translated too
  // Not empty: every value in `text` is a message of this template (a
  // literal of the program), translated too.
  std::string_view value_tpl;

  std::string shown() const {
    if (tpl.empty()) return text;
    if (!value_tpl.empty()) return tr_fmt_messages(tpl, text, value_tpl);
    return keyed ? tr_fmt_keys(tpl, text) : tr_fmt(tpl, text);
  }
  bool operator==(const Deferred&) const = default;
};

// The message of `tpl` and `args`, to be translated where it is shown.
template <typename... Args>
Deferred deferred(std::string_view tpl, const Args&... args) {
  return {tpl, format(tpl, args...)};
}

// The message of `tpl` filled with `keys`, texts of the program marked with
// key(): the template and each key are translated where it is shown. A
// value that is no key (a name the user typed) is shown as it is.
template <typename... Keys>
Deferred deferred_keys(std::string_view tpl, const Keys&... keys) {
  return {tpl, format(tpl, keys...), true};
}

// `tpl`, whose placeholder "{e}" is the reason of a failure, filled with
// `reason`: both are translated where shown. A reason whose own values are
// keys or messages is kept as its translation of the moment.
Deferred deferred_failure(std::string_view tpl, const Deferred& reason);

// A message built of several parts (a sentence and the notes added to it),
// each translated where it is shown and joined as it stands.
inline std::string shown(std::span<const Deferred> parts) {
  std::string out;
  for (const Deferred& part : parts) out += part.shown();
  return out;
}

}  // namespace tarnis::i18n
