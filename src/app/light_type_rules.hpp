#pragma once
// One fixture type's section of the Lights tab without widgets: its header
// text, what a change of kind and "Mặc định" do, and the name that "✖ Không
// phải đèn" records.
//
// A type's channel text comes from the project file and may be long: the
// list counts its channels once per frame (lights::footprint) and hands the
// count to the header and the address row, which never parse it again.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lights/detect.hpp"
#include "project/fixture_types.hpp"

namespace tarnis::app {

// The short kind label of a section header, the same in every language; a
// code past Laser reads as a spot.
std::string_view fixture_kind_short(project::FixtureKind kind);

// The section header: "⚠ " when `overlapping`, "(tắt) " when the type is
// off, then "<name> ×<count> · <short kind> · U<first>[–<last>].<address>".
// Reads only the first and the last fixture's address, so a group of
// millions costs the same as a group of one.
std::string light_type_header(const project::TypeConfig& type, const lights::detect::FixtureGroup& group,
                              bool overlapping);
// The same with the type's channel count (lights::footprint) already made.
std::string light_type_header(const project::TypeConfig& type, const lights::detect::FixtureGroup& group,
                              bool overlapping, std::uint32_t channel_count);

// One section of the list: the engine group at `group`, its type (the first
// whose key is the group's) at `type`, whether its DMX range overlaps.
struct LightTypeRow {
  std::size_t group = 0;
  std::size_t type = 0;
  bool overlapping = false;
};
// The sections in group order; groups without a type have none. Linear in
// the three lists.
std::vector<LightTypeRow> light_type_rows(std::span<const lights::detect::FixtureGroup> groups,
                                          std::span<const project::TypeConfig> types,
                                          std::span<const std::string> overlapping);

// Each group's type: the position in `types` of the first type whose key
// is the group's, `types.size()` for a group without one. Worked out again
// only when a group's or a type's key changed, was added or removed:
// comparing the kept keys costs far less than hashing them every frame.
class GroupTypeIndex {
 public:
  std::span<const std::size_t> of(std::span<const lights::detect::FixtureGroup> groups,
                                  std::span<const project::TypeConfig> types);
  // How often the positions were worked out (tests).
  std::uint64_t computed() const { return computed_; }

 private:
  bool same_keys(std::span<const lights::detect::FixtureGroup> groups,
                 std::span<const project::TypeConfig> types) const;

  bool valid_ = false;
  std::vector<std::string> group_keys_;
  std::vector<std::string> type_keys_;
  std::vector<std::size_t> type_of_group_;
  std::uint64_t computed_ = 0;
};

// The channel count (lights::footprint) of each listed type, counted again
// only when its text changed: counting a long text costs milliseconds, and
// the list shows every type's count each frame.
class ChannelCounts {
 public:
  // The count of `type`'s channel text, kept under `slot` (its group's
  // index in the light engine).
  std::uint32_t of(std::size_t slot, const project::TypeConfig& type);
  // The count of every type in `types`, kept under its position: the one
  // look at each text a frame makes, shared by the overlap check and the
  // list. Valid until the next call.
  std::span<const std::uint32_t> of_all(std::span<const project::TypeConfig> types);
  // What the last of_all returned.
  std::span<const std::uint32_t> last_all() const { return all_; }
  // How many times a text was counted.
  std::uint64_t counted() const { return counted_; }

 private:
  struct Entry {
    bool known = false;
    std::string text;
    std::uint32_t count = 0;
  };
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> all_;
  std::uint64_t counted_ = 0;
};

// The cells a type gets when the user picks its kind.
std::uint32_t kind_cells(project::FixtureKind kind);
// Sets the kind and, from that kind's defaults, the beam angle, zoom, output,
// channel list and cells; the rest stays. Choosing the current kind changes
// nothing. True when the type changed.
bool change_kind(project::TypeConfig& type, project::FixtureKind kind);

// "Mặc định": the type the group would get new, at the type's own universe,
// address and explicit patch.
project::TypeConfig type_defaults(const project::TypeConfig& type, const lights::detect::FixtureGroup& group);

// The name "✖ Không phải đèn" records: the key up to its first "#".
std::string_view not_light_name(std::string_view key);
// Types the program made itself (keys beginning "__vlm") cannot be dropped.
bool can_drop_as_not_light(std::string_view key);

// "💡 Sáng thử" pressed on the type `key`: off when it was the one lit,
// else it becomes the one lit.
void toggle_test_light(std::optional<std::string>& test_key, std::string_view key);

// The last start address of a type with `channel_count` channels (an empty
// list counts as one): max(513 − n, 1).
std::uint16_t address_limit(std::uint32_t channel_count);
// A dragged or typed DMX value back in a type's 16-bit field: rounded and
// kept within lo..hi (NaN gives lo).
std::uint16_t dmx_field_value(float value, std::uint16_t lo, std::uint16_t hi);

}  // namespace tarnis::app
