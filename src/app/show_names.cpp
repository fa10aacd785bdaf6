/*
 * Turns saved light show settings into combo item indexes and translated names. Each name lookup
 * first reduces its value to a valid index, through the matching item function or a modulo, and
 * then reads a constant table or a switch, so a combo's selected item and its text agree even for
 * odd values. The tables hold untranslated keys, and translation happens on each call. Nothing
 * here keeps mutable state, so the functions can be called in any order.
 */
#include "app/show_names.hpp"

#include <tuple>
#include <variant>

#include "i18n/i18n.hpp"
#include "lights/show_looks.hpp"

namespace tarnis::app {

namespace {

// look_name takes its number modulo kLookCount, so a count above the table's size would let it
// read past the end, and a smaller one would make the last looks unreachable.
static_assert(kLookCount == std::tuple_size_v<decltype(lights::engine::SHOW_LOOKS)>);

// Indexed by the enumeration's code, so the order here must follow project::Movement. Too many
// entries fail to compile, but a missing one compiles and leaves an empty name at the end.
constexpr std::array<std::string_view, kMovementCount> kMovementNames{
    i18n::key("Đứng yên"),          i18n::key("Quét ngang"),         i18n::key("Xòe quạt"),
    i18n::key("Vẽ vòng tròn"),      i18n::key("Ngẫu nhiên"),         i18n::key("Quét chéo hai bên"),
    i18n::key("Sóng lượn"),         i18n::key("Chụm vào tâm"),       i18n::key("Quét khán giả"),
    i18n::key("Chẵn lẻ ngược nhau"),
};

constexpr std::array<std::string_view, kDimmerCount> kDimmerNames{
    i18n::key("Sáng đều"),           i18n::key("Chạy đuổi (chase)"),   i18n::key("Nháy theo nhịp"),
    i18n::key("Theo độ sáng comp"),  i18n::key("Chẵn lẻ luân phiên"),  i18n::key("Lấp lánh ngẫu nhiên"),
    i18n::key("Thở chậm"),
};

constexpr std::array<std::string_view, kGoboCount> kGoboNames{
    i18n::key("Mở (không gobo)"), i18n::key("Chấm tròn"),       i18n::key("Lá vỡ (breakup)"),
    i18n::key("Ngôi sao"),        i18n::key("Ba chấm"),         i18n::key("Thanh sọc"),
    i18n::key("Xoắn ốc"),         i18n::key("Bông hoa"),        i18n::key("Vòng tròn"),
    i18n::key("Kính vỡ"),         i18n::key("Vòng đồng tâm"),   i18n::key("Chữ thập"),
    i18n::key("Nhiều chấm"),      i18n::key("Tia mặt trời"),    i18n::key("Sóng nước (kính)"),
    i18n::key("Ô vuông"),
};

// Runs parallel to kPrismFacets: index 2 names the 5-facet prism because kPrismFacets[2] is 5.
constexpr std::array<std::string_view, kPrismFacets.size()> kPrismNames{
    i18n::key("Không"),
    i18n::key("3 mặt (thẳng hàng)"),
    i18n::key("5 mặt (vòng)"),
    i18n::key("8 mặt (vòng)"),
};

// The code of an enumeration value, or 0 for one past the end of its list
// (negative codes convert to large ones and land there too).
template <typename Enum>
std::size_t item_of(Enum value, std::size_t count) {
  const auto code = static_cast<std::size_t>(value);
  // With the 10 movements, code 9 stays 9 while code 10 becomes 0.
  return code < count ? code : 0;
}

}  // namespace

std::size_t movement_item(project::Movement movement) { return item_of(movement, kMovementCount); }
std::size_t dimmer_item(project::DimmerMode dimmer) { return item_of(dimmer, kDimmerCount); }
std::size_t color_item(project::ColorMode color) { return item_of(color, kColorCount); }
// Wraps instead of falling back to 0: gobo 17 gives item 1.
std::size_t gobo_item(std::uint8_t gobo) { return gobo % kGoboCount; }

std::size_t prism_item(std::uint8_t facets) {
  // The search leaves out the last entry, since 8 and every unlisted count share the return below:
  // 5 gives item 2, 4 gives item 3.
  for (std::size_t i = 0; i + 1 < kPrismFacets.size(); ++i)
    if (kPrismFacets[i] == facets) return i;
  return kPrismFacets.size() - 1;
}

std::string_view movement_pattern_name(project::Movement movement) {
  return i18n::tr(kMovementNames[movement_item(movement)]);
}

std::string_view dimmer_name(project::DimmerMode dimmer) { return i18n::tr(kDimmerNames[dimmer_item(dimmer)]); }

std::string_view color_name(project::ColorMode color) {
  // Going through color_item first turns a code past the end into 0, so the switch sees only codes
  // below kColorCount.
  switch (static_cast<project::ColorMode>(color_item(color))) {
    case project::ColorMode::Single: return i18n::tr("Một màu");
    case project::ColorMode::Rainbow: return i18n::tr("Cầu vồng");
    case project::ColorMode::White: return i18n::tr("Trắng");
    case project::ColorMode::Comp: break;
  }
  return "Theo comp Resolume";
}

std::string_view gobo_name(std::uint8_t gobo) { return i18n::tr(kGoboNames[gobo_item(gobo)]); }
std::string_view prism_name(std::uint8_t facets) { return i18n::tr(kPrismNames[prism_item(facets)]); }

std::string_view look_name(std::uint8_t number) {
  // Look 200 reads entry 8, as 200 = 16 × 12 + 8. The table's name serves as the translation key.
  return i18n::tr(lights::engine::SHOW_LOOKS[number % kLookCount].name);
}

std::string_view manual_program_name() { return i18n::tr("Tự chọn (chỉnh bên dưới)"); }
std::string_view auto_program_name() { return i18n::tr("Tự động đổi kiểu theo nhịp"); }

std::string_view program_name(const project::FxProgram& program) {
  if (const auto* look = std::get_if<project::FxLook>(&program)) return look_name(look->number);
  if (std::holds_alternative<project::FxManual>(program)) return manual_program_name();
  // Whatever is neither a look nor manual ends here, so a further alternative added to FxProgram
  // would also show the automatic name until it gets its own test.
  return auto_program_name();
}

}  // namespace tarnis::app
