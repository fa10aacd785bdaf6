#pragma once
// The panels' widgets: thin wrappers over ImGui that take the shown text
// and the id apart, so that user text (view names, model names, paths) is
// shown verbatim — never read as a format, never cut at "##" — and every
// control keeps its id when its text changes with the language.
//
// When a Recorder is installed (tests, benchmarks), every wrapper logs the
// item it drew: its kind, shown text, id, rectangle, enabled and selected
// state, and every text drawn. Plain texts are items of kind Text; the
// entries of an open combo are Selectables with the id "<combo id>/<index>".
// The test harness finds items by their shown text to click, drag and type
// into them.
//
// Shown texts are drawn as given; pass them through i18n::tr first where
// they are the program's own. Ids are short literals, made unique within
// the current ImGui id scope (use IdScope for per-entry rows).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnis::app::ui {

// An RGB colour, 0..255.
struct Rgb {
  std::uint8_t r = 255, g = 255, b = 255;
};

// A rectangle in points.
struct Rect {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
};

enum class ItemKind : std::uint8_t {
  Button,
  Selectable,
  Checkbox,
  Drag,
  Slider,
  Combo,
  TextField,
  Header,
  Text,
};

struct RecordedItem {
  ItemKind kind = ItemKind::Text;
  std::string shown;
  std::string id;
  Rect rect;
  bool enabled = true;
  bool selected = false;  // selectables and checkboxes
};

// Where a text was drawn and the clip rectangle it was drawn in (the
// panel's, or a child's or table's inside it): a text reaching past `clip`
// is cut by the panel's edge. A text its control clips to itself (a
// button's, a combo's closed text) is recorded up to the control's end.
struct PlacedText {
  std::string shown;
  Rect rect;
  Rect clip;
  bool shortened = false;  // `shown` was cut to end in an ellipsis inside its room
};

// The log of one frame's items. Clear it at the start of a frame.
class Recorder {
 public:
  std::vector<RecordedItem> items;
  std::vector<std::string> texts;  // every text drawn, shown texts of items included
  std::vector<PlacedText> placed;
  // Set by a test: every collapsing header is drawn open, so that what the
  // closed sections hold is drawn (and measured) too. Kept over clear().
  bool open_every_section = false;

  void clear();
  // The first item whose shown text is `shown` (and of `kind` when given).
  const RecordedItem* find(std::string_view shown, std::optional<ItemKind> kind = std::nullopt) const;
  // The first item with `id`.
  const RecordedItem* find_id(std::string_view id) const;
  // Whether some drawn text equals `text`.
  bool drew(std::string_view text) const;
};

// Installs `recorder` for the wrappers on this thread (nullptr: none).
void set_recorder(Recorder* recorder);
Recorder* recorder();

// ---- controls; each returns whether the user changed or pressed it

bool button(std::string_view shown, std::string_view id, bool enabled = true);
// A selectable as wide as its text (width 0) or `width` points.
bool selectable(std::string_view shown, std::string_view id, bool selected, float width = 0.0f);
bool checkbox(std::string_view shown, std::string_view id, bool& value);
// `format` is a printf format of the program's own (for example "%.2f°").
bool drag_float(std::string_view shown, std::string_view id, float& value, float speed, float min, float max,
                const char* format = "%.2f");
bool slider_float(std::string_view shown, std::string_view id, float& value, float min, float max,
                  const char* format = "%.1f");
bool slider_int(std::string_view shown, std::string_view id, int& value, int min, int max);
// A drop-down of `items`; `index` out of range shows nothing selected.
bool combo(std::string_view shown, std::string_view id, std::size_t& index, std::span<const std::string> items);
// A text ImGui cannot hold byte for byte (invalid UTF-8, NULs, characters
// past U+FFFF) is left untouched until the user edits it, and then comes
// back with U+FFFD where ImGui showed one.
bool text_field(std::string_view shown, std::string_view id, std::string& text, float width = 0.0f);
// The same, `lines` text lines high and as wide as the region.
bool text_field_multiline(std::string_view id, std::string& text, float lines);
// A drop-down whose closed text `closed` is not one of its entries (a
// prefix, a value no entry has): true while open; the entries are drawn
// with `selectable` and the list closed with end_combo.
bool begin_combo(std::string_view closed, std::string_view id, float width = 0.0f);
void end_combo();
// `shown` cut at a letter so that it and an ellipsis ("…") fit in `room`
// points of the current font; `shown` itself when it fits.
std::string shortened(std::string_view shown, float room);
// Logs the item ImGui drew last (a control made straight with ImGui) to
// the recorder, when one is installed.
void record_last_item(ItemKind kind, std::string_view shown, std::string_view id, bool selected = false);
// The label of a control made straight with ImGui whose frame is `frame`:
// beside it as the wrappers put theirs, or under it where a word of it
// would not fit beside.
void control_label(std::string_view shown, Rect frame);
// A collapsing section; true while open. A title longer than the header
// ends in an ellipsis and shows whole on hover.
bool collapsing_header(std::string_view shown, std::string_view id, bool default_open);
// Whether the item drawn last had its drag released this frame (sliders
// that apply on release).
bool released_after_edit();

// ---- text

void text(std::string_view shown);
// The width in points of `shown` as the wrappers draw it in the current font:
// emoji as the font set's glyphs, nothing after "##" hidden. A selectable or
// a plain text of `shown` is this wide; a button adds its frame padding.
float text_width(std::string_view shown);
void text_coloured(std::string_view shown, Rgb colour);
// A section title in bold: with no bold face loaded, the text is drawn a
// second time one pixel to the right.
void strong(std::string_view shown);
void weak(std::string_view shown);    // a dimmed help line
void weak_wrapped(std::string_view shown);  // the same, wrapped at the panel's edge
void wrapped(std::string_view shown);
// Hover text of the item drawn last, shown over a disabled item too.
void hover_text(std::string_view shown);

// A number's drag field with no label of its own (the caller draws it),
// logged as `shown`: `speed` per point of pointer motion; a typed value
// that is not a number is refused, and with min < max the value is held to
// min..max (min == max: no bounds). True when the value changed.
bool number_drag(std::string_view shown, std::string_view id, float& value, float speed, float min, float max,
                 const char* format);
// The same as a labelled pair of cells of the current table: the label in
// one, the field filling the next.
bool table_number_field(std::string_view shown, std::string_view id, float& value, float speed, float min,
                        float max, const char* format);

// ---- layout

void separator();
// A turning arc as high as one interactive row: work under way.
void spinner();
void same_line(float spacing = -1.0f);

// Pushes an id scope for a row repeated per list entry ("cue", index...).
class IdScope {
 public:
  IdScope(std::string_view literal, std::size_t index);
  explicit IdScope(std::string_view literal);
  ~IdScope();
  IdScope(const IdScope&) = delete;
  IdScope& operator=(const IdScope&) = delete;
};

}  // namespace tarnis::app::ui
