// ImGui's own label functions cut a label at "##" (FindRenderedTextEnd, also
// inside RenderTextClipped) and Text() reads a format, so no shown text ever
// goes through them: each wrapper hands ImGui a hidden label made of the id
// alone ("##" + id) and draws the shown text itself with ImDrawList::AddText
// and an explicit end, or with TextUnformatted. ImGui decodes invalid UTF-8
// as U+FFFD and never reads past an explicit end.
//
// Labels beside a framed control (drag, slider, combo, text field) are laid
// out with ItemSize but not added as items, so the control stays ImGui's
// last item: hover_text, released_after_edit and IsItem* still refer to it.
//
// What a text costs to make again is kept by the text cache
// (ui_text_cache.hpp); what the widgets log for tests goes through the
// recorder (ui_recorder.hpp).
#include "app/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "app/fonts.hpp"
#include "app/layout.hpp"
#include "app/ui_recorder.hpp"
#include "app/ui_text_cache.hpp"
#include "i18n/i18n.hpp"
#include "util/text.hpp"

namespace tarnis::app::ui {

using namespace detail;

namespace {

// "##" + id, NUL-terminated, without a heap allocation for the usual short ids.
class HiddenLabel {
 public:
  explicit HiddenLabel(std::string_view id) {
    if (id.size() + 3 <= sizeof(small_)) {
      small_[0] = '#';
      small_[1] = '#';
      std::memcpy(small_ + 2, begin_of(id), id.size());
      small_[id.size() + 2] = '\0';
      text_ = small_;
    } else {
      large_ = "##";
      large_ += id;
      text_ = large_.c_str();
    }
  }
  HiddenLabel(const HiddenLabel&) = delete;
  HiddenLabel& operator=(const HiddenLabel&) = delete;
  const char* c_str() const { return text_; }

 private:
  char small_[48];
  std::string large_;
  const char* text_;
};


// The width left for a text starting at `x` before the panel's edge; at
// least two em, so a label squeezed past the edge still breaks by words
// rather than by letters.
float wrap_width_at(float x) { return std::max(ImGui::GetContentRegionMaxAbs().x - x, 2.0f * ImGui::GetFontSize()); }

// Whether the current window has a width of its own to fit texts into. A
// window sized to its content (a popup, a menu, a tooltip, an auto-sized
// dialog) takes the width of its texts instead: shortening or wrapping
// them there would only shrink the window with them.
bool fixed_width_window() {
  constexpr ImGuiWindowFlags kSizedToContent = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_Popup |
                                               ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_ChildMenu;
  return (ImGui::GetCurrentWindowRead()->Flags & kSizedToContent) == 0;
}

// Letters ImGui's wrapping may break between: the ideographs and kana of
// texts written without spaces.
bool breaks_anywhere(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// The width of the widest word of `shown`: what a line must hold for the
// text to wrap between words only.
float widest_word(std::string_view shown) {
  float widest = 0.0f;
  std::string word;
  const auto close_word = [&] {
    if (!word.empty()) widest = std::max(widest, text_size(word).x);
    word.clear();
  };
  for (const char32_t c : util::decode_utf8(shown)) {
    if (c == U' ' || c == U'\t' || c == U'\n' || breaks_anywhere(c)) {
      close_word();
      if (breaks_anywhere(c)) util::append_utf8(word, c);
      close_word();
    } else {
      util::append_utf8(word, c);
    }
  }
  close_word();
  // A point to spare: ImGui measures its wrapping in the font's own units.
  return widest > 0.0f ? widest + 1.0f : 0.0f;
}

// A control's `width` at `x`, narrowed to end at the panel's edge (at
// least two frame heights: the arrow and a letter or two).
float fitted_item_width(float x, float width) {
  if (!fixed_width_window()) return width;
  const float room = std::max(ImGui::GetContentRegionMaxAbs().x - x, 2.0f * ImGui::GetFrameHeight());
  return std::min(width, room);
}

constexpr std::string_view kEllipsis = "\u2026";

// Past this many bytes ImGui lays a text out line by line, measuring only
// the lines in view.
constexpr std::ptrdiff_t kShortText = 2000;

// `shown` cut at a letter so that it and an ellipsis fit in `room` points
// ("Khung IMAG tr…"); `shown` itself when it fits.
std::string shortened_to(std::string_view shown, float room) {
  if (text_size(shown).x <= room) return std::string(shown);
  // Byte offsets after each letter: a cut never splits a UTF-8 sequence
  // (continuation bytes go with the letter before them, valid or not).
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < shown.size();) {
    ++at;
    while (at < shown.size() && (static_cast<unsigned char>(shown[at]) & 0xC0) == 0x80) ++at;
    ends.push_back(at);
  }
  // The longest prefix that fits, by halving: widths grow with the prefix.
  std::size_t fits = 0;  // letters
  std::size_t lo = 1;
  std::size_t hi = ends.size();
  while (lo <= hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    std::string candidate(shown.substr(0, ends[mid - 1]));
    candidate += kEllipsis;
    if (text_size(candidate).x <= room) {
      fits = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  std::string out(shown.substr(0, fits == 0 ? 0 : ends[fits - 1]));
  out += kEllipsis;
  return out;
}

// A text given its own `clip` is cut where its control ends by design: it
// is recorded up to there, so it counts as cut by the panel only when the
// control itself runs past the panel's edge.
void draw_text(ImVec2 pos, ImU32 colour, std::string_view shown, const ImVec4* clip = nullptr, float wrap = 0.0f) {
  if (shown.empty()) return;
  if (wrap > 0.0f && fits_unwrapped(text_size(shown).x, wrap)) wrap = 0.0f;
  add_text(ImGui::GetWindowDrawList(), pos, colour, shown, clip, wrap);
  if (recorder() != nullptr) {
    const ImVec2 size = text_size(shown, wrap);
    const float right = clip != nullptr ? std::min(pos.x + size.x, clip->z) : pos.x + size.x;
    record_place(shown, pos, ImVec2(right, pos.y + size.y));
  }
}

// The whole text of a control that shows it cut short, on hover.
void full_text_on_hover(std::string_view shown, float room) {
  if (shown.empty() || text_size(shown).x <= room) return;
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  const Glyphs glyphs(shown);
  ImGui::TextUnformatted(glyphs.begin(), glyphs.end());
  ImGui::EndTooltip();
  record_text(shown);
}

bool skipping() { return ImGui::GetCurrentWindowRead()->SkipItems; }

// The last item lies outside the clip rectangle (scrolled out of its
// panel), so its text would draw nothing: long lists of rows skip the
// measuring and cutting. While a recorder listens the text goes through as
// usual, so that what it records never depends on scrolling.
bool text_unseen() { return recorder() == nullptr && !ImGui::IsItemVisible(); }

// The label ImGui puts right of a framed control spanning `frame_min` to
// `frame_max`, at the frame's text line, wrapped at the panel's edge (the
// row grows down). Where a word of it would not fit beside the control, it
// goes under the control with the panel's whole width, so that words break
// only when one is wider than the panel.
void label_after(std::string_view shown, ImVec2 frame_min, ImVec2 frame_max) {
  if (shown.empty()) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  float text_y = frame_min.y + style.FramePadding.y;
  float row_height = frame_max.y - frame_min.y;
  if (fixed_width_window()) {
    const float room = ImGui::GetContentRegionMaxAbs().x - pos.x;
    if (text_size(shown).x > room && widest_word(shown) > room) {
      ImGui::NewLine();
      pos = ImGui::GetCursorScreenPos();
      text_y = pos.y;
      row_height = 0.0f;
    }
  }
  const float wrap = wrap_width_at(pos.x);
  const ImVec2 size = text_size(shown, wrap);
  ImGui::ItemSize(ImVec2(size.x, std::max(row_height, size.y + 2.0f * style.FramePadding.y)), style.FramePadding.y);
  draw_text(ImVec2(pos.x, text_y), ImGui::GetColorU32(ImGuiCol_Text), shown, nullptr, wrap);
}

void label_beside(std::string_view shown) { label_after(shown, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

// A selectable `width` wide (0: the rest of the line), its text drawn at
// its left; `shown_width`: the text's width where the caller measured it
// already (negative: not yet).
bool selectable_row(std::string_view shown, const char* hidden_label, bool selected, float width,
                    float shown_width = -1.0f) {
  // Where Selectable puts its own label: on the line's text baseline.
  const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
  const bool pressed = ImGui::Selectable(hidden_label, selected, 0, ImVec2(width, 0.0f));
  if (text_unseen()) return pressed;
  const ImVec2 max = ImGui::GetItemRectMax();
  if (!fixed_width_window()) {
    const ImVec4 clip(pos.x, pos.y, max.x, max.y);
    draw_text(pos, ImGui::GetColorU32(ImGuiCol_Text), shown, &clip);
    return pressed;
  }
  // A text longer than the row (a model's or a screen's name) ends in an
  // ellipsis inside the panel and shows whole on hover.
  // A text that fits (most) is drawn as it is, without a copy: rows of
  // presets are drawn every frame.
  const float room = std::min(max.x, ImGui::GetContentRegionMaxAbs().x) - pos.x;
  if ((shown_width >= 0.0f ? shown_width : text_size(shown).x) <= room) {
    draw_text(pos, ImGui::GetColorU32(ImGuiCol_Text), shown);
    return pressed;
  }
  draw_text(pos, ImGui::GetColorU32(ImGuiCol_Text), shortened_to(shown, room));
  mark_shortened();
  full_text_on_hover(shown, 0.0f);
  return pressed;
}

int resize_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

// ImGui's characters are 16 bits wide and its text ends at a NUL: a text
// it reads back byte for byte is valid UTF-8 without NULs or characters
// past U+FFFF (four-byte sequences).
bool editable_as_is(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0 || b >= 0xF0) return false;
  }
  return util::is_valid_utf8(text);
}

std::string as_shown(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char32_t cp : util::decode_utf8(text)) util::append_utf8(out, cp == 0 || cp > 0xFFFF ? U'\uFFFD' : cp);
  return out;
}

// ImGui's number fields, once typed into (double or Ctrl+click), drop
// every character that cannot be part of a number without a sign: "abc"
// typed into a coordinate leaves the field as it was. The characters it
// drops are caught on their way in, and a note under the field says so for
// a few seconds. `scientific`: a float field, which also takes e and E.
struct RefusedTyping {
  const ImGuiContext* context = nullptr;
  ImGuiID id = 0;
  std::string typed;  // the characters dropped, as the note quotes them
  double until = 0.0;  // ImGui's clock
};
thread_local RefusedTyping g_refused;
constexpr double kRefusedNoteSeconds = 4.0;
constexpr std::size_t kRefusedQuoted = 12;  // characters quoted at most

bool number_character(ImWchar c, bool scientific) {
  if (c >= '0' && c <= '9') return true;
  if (c == '.' || c == '-' || c == '+' || c == '*' || c == '/') return true;
  return scientific && (c == 'e' || c == 'E');
}

// Before the field: what the user typed into it this frame that it drops.
void catch_refused_typing(const char* hidden_label, bool scientific) {
  ImGuiContext& g = *GImGui;
  const ImGuiID id = ImGui::GetID(hidden_label);
  if (!ImGui::TempInputIsActive(id)) return;
  std::string dropped;
  for (const ImWchar c : g.IO.InputQueueCharacters) {
    // ImGui lets tabs and line ends through to its own handling.
    if (c < 0x20 || c == 0x7F || number_character(c, scientific)) continue;
    util::append_utf8(dropped, static_cast<char32_t>(c));
  }
  if (dropped.empty()) return;
  if (g_refused.context != &g || g_refused.id != id || g.Time > g_refused.until) g_refused.typed.clear();
  g_refused.context = &g;
  g_refused.id = id;
  g_refused.typed = util::utf8_prefix(g_refused.typed + dropped, kRefusedQuoted);
  g_refused.until = g.Time + kRefusedNoteSeconds;
}

// After the field: the note under it while it stands. A tooltip-like
// window of its own, so nothing of the panel moves.
void refused_typing_note() {
  const ImGuiContext& g = *GImGui;
  if (g_refused.context != &g || g_refused.id != g.LastItemData.ID) return;
  if (g.Time > g_refused.until) {
    g_refused = RefusedTyping{};
    return;
  }
  const std::string note = i18n::tr_format("Không nhận “{}”: ô này chỉ nhận số", g_refused.typed);
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImGui::SetNextWindowPos(ImVec2(min.x, max.y + ImGui::GetStyle().ItemSpacing.y));
  ImGui::BeginTooltip();
  const Glyphs glyphs(note);
  ImGui::TextUnformatted(glyphs.begin(), glyphs.end());
  ImGui::EndTooltip();
  record_text(note);
}

}  // namespace

bool button(std::string_view shown, std::string_view id, bool enabled) {
  if (skipping()) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const HiddenLabel label(id);
  // A text wider than the room left on the line wraps inside a taller
  // button, between words where the words fit.
  float wrap = 0.0f;
  ImVec2 size = text_size(shown);
  if (fixed_width_window()) {
    const float room = ImGui::GetContentRegionMaxAbs().x - ImGui::GetCursorScreenPos().x - 2.0f * style.FramePadding.x;
    if (size.x > room) {
      wrap = std::max(room, std::min(widest_word(shown), size.x));
      size = text_size(shown, wrap);
    }
  }
  ImGui::BeginDisabled(!enabled);
  const bool pressed =
      ImGui::Button(label.c_str(), ImVec2(size.x + 2.0f * style.FramePadding.x, size.y + 2.0f * style.FramePadding.y));
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const ImVec4 clip(min.x, min.y, max.x, max.y);
  draw_text(ImVec2(min.x + style.FramePadding.x, min.y + style.FramePadding.y), ImGui::GetColorU32(ImGuiCol_Text),
            shown, &clip, wrap);
  record(ItemKind::Button, shown, id, min, max, false);
  ImGui::EndDisabled();
  return pressed;
}

bool selectable(std::string_view shown, std::string_view id, bool selected, float width) {
  if (skipping()) return false;
  const HiddenLabel label(id);
  // ImGui's width 0 means the whole line; here it means the text's width,
  // up to the panel's edge.
  const float shown_width = text_size(shown).x;
  float w = width > 0.0f ? width : std::max(shown_width, 1.0f);
  if (width <= 0.0f && fixed_width_window()) w = std::clamp(ImGui::GetContentRegionAvail().x, 1.0f, w);
  const bool pressed = selectable_row(shown, label.c_str(), selected, w, shown_width);
  record_last(ItemKind::Selectable, shown, id, selected);
  return pressed;
}

// ImGui's Checkbox with the shown text drawn verbatim; the text toggles the
// box as ImGui's own label does.
bool checkbox(std::string_view shown, std::string_view id, bool& value) {
  if (skipping()) return false;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiID gid = window->GetID(begin_of(id), end_of(id));
  const float square = ImGui::GetFrameHeight();
  // Placed after another control on its line, a box whose label has a word
  // wider than the room left starts a line of its own: beside, the word
  // would break between letters.
  const float line_start = std::floor(window->Pos.x + window->DC.Indent.x + window->DC.ColumnsOffset.x);
  if (fixed_width_window() && window->DC.CursorPos.x > line_start + 0.5f &&
      widest_word(shown) > wrap_width_at(window->DC.CursorPos.x + square + style.ItemInnerSpacing.x)) {
    ImGui::NewLine();
  }
  const ImVec2 pos = window->DC.CursorPos;
  // A long label wraps at the panel's edge under itself, not under the box.
  const float wrap = wrap_width_at(pos.x + square + style.ItemInnerSpacing.x);
  const ImVec2 label = text_size(shown, wrap);
  const ImRect total(pos, ImVec2(pos.x + square + (label.x > 0.0f ? style.ItemInnerSpacing.x + label.x : 0.0f),
                                 pos.y + std::max(label.y, ImGui::GetFontSize()) + 2.0f * style.FramePadding.y));
  ImGui::ItemSize(total, style.FramePadding.y);
  const bool added = ImGui::ItemAdd(total, gid);
  bool pressed = false;
  if (added) {
    bool hovered = false;
    bool held = false;
    pressed = ImGui::ButtonBehavior(total, gid, &hovered, &held);
    if (pressed) {
      value = !value;
      ImGui::MarkItemEdited(gid);
    }
    const ImRect box(pos, ImVec2(pos.x + square, pos.y + square));
    ImGui::RenderNavHighlight(total, gid);
    ImGui::RenderFrame(box.Min, box.Max,
                       ImGui::GetColorU32(held && hovered ? ImGuiCol_FrameBgActive
                                          : hovered       ? ImGuiCol_FrameBgHovered
                                                          : ImGuiCol_FrameBg),
                       true, style.FrameRounding);
    if (value) {
      const float pad = std::max(1.0f, std::floor(square / 6.0f));
      ImGui::RenderCheckMark(window->DrawList, ImVec2(box.Min.x + pad, box.Min.y + pad),
                             ImGui::GetColorU32(ImGuiCol_CheckMark), square - 2.0f * pad);
    }
    draw_text(ImVec2(box.Max.x + style.ItemInnerSpacing.x, box.Min.y + style.FramePadding.y),
              ImGui::GetColorU32(ImGuiCol_Text), shown, nullptr, wrap);
  }
  record(ItemKind::Checkbox, shown, id, total.Min, total.Max, value);
  return pressed;
}

bool drag_float(std::string_view shown, std::string_view id, float& value, float speed, float min, float max,
                const char* format) {
  if (skipping()) return false;
  const HiddenLabel label(id);
  catch_refused_typing(label.c_str(), true);
  const bool changed = ImGui::DragFloat(label.c_str(), &value, speed, min, max, format);
  refused_typing_note();
  record_last(ItemKind::Drag, shown, id);
  label_beside(shown);
  return changed;
}

bool slider_float(std::string_view shown, std::string_view id, float& value, float min, float max,
                  const char* format) {
  if (skipping()) return false;
  const HiddenLabel label(id);
  catch_refused_typing(label.c_str(), true);
  const bool changed = ImGui::SliderFloat(label.c_str(), &value, min, max, format);
  refused_typing_note();
  record_last(ItemKind::Slider, shown, id);
  label_beside(shown);
  return changed;
}

bool slider_int(std::string_view shown, std::string_view id, int& value, int min, int max) {
  if (skipping()) return false;
  const HiddenLabel label(id);
  catch_refused_typing(label.c_str(), false);
  const bool changed = ImGui::SliderInt(label.c_str(), &value, min, max);
  refused_typing_note();
  record_last(ItemKind::Slider, shown, id);
  label_beside(shown);
  return changed;
}

// A combo's closed text in its frame at `pos`, left of the arrow (`clip`):
// a text too long for it ends in an ellipsis at a letter rather than being
// cut through one.
namespace {
void closed_text(std::string_view shown, ImVec2 pos, const ImVec4& clip) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 at(pos.x + style.FramePadding.x, pos.y + style.FramePadding.y);
  const float room = clip.z - at.x;
  if (text_size(shown).x <= room) {
    draw_text(at, ImGui::GetColorU32(ImGuiCol_Text), shown, &clip);
    return;
  }
  draw_text(at, ImGui::GetColorU32(ImGuiCol_Text), shortened_to(shown, room), &clip);
  mark_shortened();
}
}  // namespace

// The preview is drawn by hand (BeginCombo's own goes through
// RenderTextClipped); the entries are selectables recorded by their text,
// with the combo's id and their index as id, clipped for long lists.
bool combo(std::string_view shown, std::string_view id, std::size_t& index, std::span<const std::string> items) {
  if (skipping()) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const HiddenLabel label(id);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float width = fitted_item_width(pos.x, ImGui::CalcItemWidth());
  ImGui::SetNextItemWidth(width);
  const ImVec2 frame_max(pos.x + width, pos.y + ImGui::GetFrameHeight());
  const bool open = ImGui::BeginCombo(label.c_str(), nullptr);
  bool changed = false;
  if (open) {
    ImGuiListClipper clipper;
    constexpr auto kMaxRows = static_cast<std::size_t>(std::numeric_limits<int>::max());
    clipper.Begin(static_cast<int>(std::min(items.size(), kMaxRows)));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const auto n = static_cast<std::size_t>(i);
        ImGui::PushID(i);
        // The popup fits its widest entry: the selectables' hidden labels
        // give ImGui no width of their own.
        ImGuiWindow* popup = ImGui::GetCurrentWindow();
        popup->DC.CursorMaxPos.x =
            std::max(popup->DC.CursorMaxPos.x, popup->DC.CursorPos.x + text_size(items[n]).x);
        if (selectable_row(items[n], "##entry", n == index, 0.0f)) {
          index = n;
          changed = true;
        }
        if (recorder() != nullptr) {
          std::string entry_id(id);
          entry_id += '/';
          entry_id += std::to_string(n);
          record_last(ItemKind::Selectable, items[n], entry_id, n == index);
        }
        if (n == index) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
    }
    ImGui::EndCombo();
  }
  // The frame as BeginCombo laid it out; its last item is the popup's once open.
  const ImVec4 clip(pos.x, pos.y, frame_max.x - ImGui::GetFrameHeight(), frame_max.y);
  if (index < items.size()) {
    closed_text(items[index], pos, clip);
    record_text(items[index]);
    if (!open) full_text_on_hover(items[index], clip.z - pos.x - style.FramePadding.x);
  }
  record(ItemKind::Combo, shown, id, pos, frame_max, false);
  label_after(shown, pos, frame_max);
  return changed;
}

bool text_field(std::string_view shown, std::string_view id, std::string& text, float width) {
  if (skipping()) return false;
  const HiddenLabel label(id);
  if (width > 0.0f) ImGui::SetNextItemWidth(width);
  bool changed = false;
  if (editable_as_is(text)) {
    // ImGui edits the string's own buffer and grows it through the callback.
    changed = ImGui::InputText(label.c_str(), text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                               resize_string, &text);
  } else {
    // ImGui counts an edit's bytes from the text as it decoded it; where that
    // differs from the bytes given, the edit cuts the text short. Such a text
    // is edited as it is shown (U+FFFD in place of what ImGui cannot hold),
    // and written back only once the user changes it.
    std::string copy = as_shown(text);
    changed = ImGui::InputText(label.c_str(), copy.data(), copy.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                               resize_string, &copy);
    if (changed) text = std::move(copy);
  }
  // ImGui draws the field's text itself.
  note_missing(text);
  record_last(ItemKind::TextField, shown, id);
  record_text(text);
  label_beside(shown);
  return changed;
}

bool text_field_multiline(std::string_view id, std::string& text, float lines) {
  if (skipping()) return false;
  const HiddenLabel label(id);
  const ImVec2 size(-FLT_MIN, lines * ImGui::GetTextLineHeight() + 2.0f * ImGui::GetStyle().FramePadding.y);
  bool changed = false;
  if (editable_as_is(text)) {
    changed = ImGui::InputTextMultiline(label.c_str(), text.data(), text.capacity() + 1, size,
                                        ImGuiInputTextFlags_CallbackResize, resize_string, &text);
  } else {
    // As text_field: edited as shown, written back only once changed.
    std::string copy = as_shown(text);
    changed = ImGui::InputTextMultiline(label.c_str(), copy.data(), copy.capacity() + 1, size,
                                        ImGuiInputTextFlags_CallbackResize, resize_string, &copy);
    if (changed) text = std::move(copy);
  }
  note_missing(text);
  record_last(ItemKind::TextField, {}, id);
  return changed;
}

bool begin_combo(std::string_view closed, std::string_view id, float width) {
  if (skipping()) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const HiddenLabel label(id);
  if (width > 0.0f) ImGui::SetNextItemWidth(width);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float frame_width = fitted_item_width(pos.x, ImGui::CalcItemWidth());
  ImGui::SetNextItemWidth(frame_width);
  const ImVec2 frame_max(pos.x + frame_width, pos.y + ImGui::GetFrameHeight());
  const bool open = ImGui::BeginCombo(label.c_str(), nullptr);
  if (!open && text_unseen()) return false;
  const ImVec4 clip(pos.x, pos.y, frame_max.x - ImGui::GetFrameHeight(), frame_max.y);
  closed_text(closed, pos, clip);
  record(ItemKind::Combo, closed, id, pos, frame_max, false);
  if (!open) full_text_on_hover(closed, clip.z - pos.x - style.FramePadding.x);
  return open;
}

void end_combo() { ImGui::EndCombo(); }

std::string shortened(std::string_view shown, float room) { return shortened_to(shown, room); }

bool number_drag(std::string_view shown, std::string_view id, float& value, float speed, float min, float max,
                 const char* format) {
  if (skipping()) return false;
  const HiddenLabel label(id);
  const float old = value;
  catch_refused_typing(label.c_str(), true);
  const bool changed = ImGui::DragFloat(label.c_str(), &value, speed, min, max, format);
  refused_typing_note();
  record_last(ItemKind::Drag, shown, id);
  if (!changed) return false;
  if (!std::isfinite(value)) {
    value = old;
  } else if (min < max) {
    value = std::clamp(value, min, max);
  }
  return value != old;
}

bool table_number_field(std::string_view shown, std::string_view id, float& value, float speed, float min,
                        float max, const char* format) {
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  text(shown);
  ImGui::TableNextColumn();
  ImGui::SetNextItemWidth(-FLT_MIN);
  return number_drag("", id, value, speed, min, max, format);
}

void control_label(std::string_view shown, Rect frame) {
  if (skipping()) return;
  label_after(shown, ImVec2(frame.x0, frame.y0), ImVec2(frame.x1, frame.y1));
}

// The header's text sits where TreeNodeBehavior puts a framed label: past
// the arrow, one frame padding down. Unlike a button's text it is not cut
// to its control: it is recorded as drawn against the header's visible
// part, so that a title running past the panel's edge shows as such.
bool collapsing_header(std::string_view shown, std::string_view id, bool default_open) {
  if (skipping()) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const HiddenLabel label(id);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  if (recorder() != nullptr && recorder()->open_every_section) ImGui::SetNextItemOpen(true);
  const bool open =
      ImGui::CollapsingHeader(label.c_str(), default_open ? ImGuiTreeNodeFlags_DefaultOpen : ImGuiTreeNodeFlags_None);
  if (text_unseen()) return open;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float visible_right = std::min(max.x, list->GetClipRectMax().x);
  const ImVec2 text_pos(pos.x + ImGui::GetFontSize() + 3.0f * style.FramePadding.x, pos.y + style.FramePadding.y);
  const float room = visible_right - style.FramePadding.x - text_pos.x;
  const std::string fitted = fixed_width_window() ? shortened_to(shown, room) : std::string(shown);
  const ImVec4 clip(min.x, min.y, visible_right, max.y);
  list->PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), true);
  draw_text(text_pos, ImGui::GetColorU32(ImGuiCol_Text), fitted);
  list->PopClipRect();
  if (fitted != shown) {
    mark_shortened();
    full_text_on_hover(shown, 0.0f);
  }
  record(ItemKind::Header, shown, id, min, max, false);
  return open;
}

bool released_after_edit() { return ImGui::IsItemDeactivatedAfterEdit(); }

// As ImGui's TextUnformatted lays out and draws a text, with the size kept
// by text_size rather than measured anew; a long text (never measured
// whole: ImGui measures the lines in view) or one that wraps goes through
// ImGui.
void text(std::string_view shown) {
  if (skipping()) return;
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = g.CurrentWindow;
  // Emoji only ever shorten a text on their way to ImGui: a short text
  // stays short.
  const bool short_text = std::ssize(shown) <= kShortText;
  const ImVec2 size = short_text ? text_size(shown) : ImVec2();
  const float wrap_pos = window->DC.TextWrapPos;
  if (short_text &&
      (wrap_pos < 0.0f || fits_unwrapped(size.x, ImGui::CalcWrapWidthForPos(window->DC.CursorPos, wrap_pos)))) {
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size, 0.0f);
    if (ImGui::ItemAdd(bb, 0) && !shown.empty()) {
      add_text(window->DrawList, bb.Min, ImGui::GetColorU32(ImGuiCol_Text), shown, nullptr, 0.0f);
      if (g.LogEnabled) {
        const Glyphs glyphs(shown);
        ImGui::LogRenderedText(&bb.Min, glyphs.begin(), glyphs.end());
      }
    }
  } else {
    const Glyphs glyphs(shown);
    ImGui::TextUnformatted(glyphs.begin(), glyphs.end());
  }
  record_last(ItemKind::Text, shown, {});
  record_place(shown, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

float text_width(std::string_view shown) { return text_size(shown).x; }

void text_coloured(std::string_view shown, Rgb colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(colour.r, colour.g, colour.b, 255));
  text(shown);
  ImGui::PopStyleColor();
}

// No bold face is loaded: the text is drawn a second time one pixel to the
// right, which thickens every stem as a bold face would.
// A title wraps at the panel's edge as a plain text would.
void strong(std::string_view shown) {
  if (skipping()) return;
  const float pixel = 1.0f / std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
  // Both copies end inside the panel: the lines break a pixel early.
  const bool wraps = fixed_width_window();
  if (wraps) ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x - pixel);
  text(shown);
  if (wraps) ImGui::PopTextWrapPos();
  const ImVec2 min = ImGui::GetItemRectMin();
  const float wrap = wraps ? std::max(ImGui::GetContentRegionMaxAbs().x - pixel - min.x, 1.0f) : 0.0f;
  draw_text(ImVec2(min.x + pixel, min.y), ImGui::GetColorU32(ImGuiCol_Text), shown, nullptr, wrap);
}

void weak(std::string_view shown) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  text(shown);
  ImGui::PopStyleColor();
}

void wrapped(std::string_view shown) {
  ImGui::PushTextWrapPos(0.0f);
  text(shown);
  ImGui::PopTextWrapPos();
}

void weak_wrapped(std::string_view shown) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  wrapped(shown);
  ImGui::PopStyleColor();
}

// Disabled controls say why through their hover text too.
void hover_text(std::string_view shown) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    if (every_hover_text()) record_text(shown);
    return;
  }
  ImGui::BeginTooltip();
  const Glyphs glyphs(shown);
  ImGui::TextUnformatted(glyphs.begin(), glyphs.end());
  ImGui::EndTooltip();
  record_text(shown);
}

void separator() { ImGui::Separator(); }

void spinner() {
  const float size = ImGui::GetFrameHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const float radius = size * 0.35f;
  const ImVec2 centre(at.x + size * 0.5f, at.y + size * 0.5f);
  const float start = static_cast<float>(std::fmod(ImGui::GetTime() * 6.0, 2.0 * std::numbers::pi));
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PathArcTo(centre, radius, start, start + 1.5f * std::numbers::pi_v<float>, 24);
  list->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), ImDrawFlags_None, std::max(size * 0.1f, 1.5f));
}
void same_line(float spacing) { ImGui::SameLine(0.0f, spacing); }

IdScope::IdScope(std::string_view literal, std::size_t index) {
  ImGui::PushID(begin_of(literal), end_of(literal));
  // Pushed as a pointer-sized value: indices past INT_MAX stay apart.
  ImGui::PushID(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(index)));
}
IdScope::IdScope(std::string_view literal) {
  ImGui::PushID(begin_of(literal), end_of(literal));
  ImGui::PushID(-1);
}
IdScope::~IdScope() {
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace tarnis::app::ui
