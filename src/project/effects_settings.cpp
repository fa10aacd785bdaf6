/*
 * Builds the JSON tables that map the effect device kinds and the effect settings to their saved
 * names, each table being made on its first request and then shared by reference.
 */
#include "project/effects_settings.hpp"

#include "project/json_desc.hpp"

namespace tarnis::project {

const json::TypeDesc& json_type(json::Tag<PyroKind>) {
  // Names pair with enumerators by position: value 2 is written as Flame, so both lists must
  // change together.
  static const json::TypeDesc desc = json::enumeration<PyroKind>(
      "PyroKind", {"Spark", "Co2", "Flame", "Confetti", "Waterfall", "Firework"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<PyroSettings>) {
  using P = PyroSettings;
  using json::required;
  using json::with_default;
  // A document without matrix_count reads as 6, while one without size fails to load.
  static const json::TypeDesc desc = json::record<P>("PyroSettings", {
      required<&P::enabled>("enabled"),
      required<&P::auto_fire>("auto_fire"),
      required<&P::auto_place>("auto_place"),
      required<&P::size>("size"),
      with_default<&P::matrix_auto>("matrix_auto", true),
      with_default<&P::matrix_count>("matrix_count", 6u),
      with_default<&P::matrix_grid>("matrix_grid", 5u),
      with_default<&P::laser_auto>("laser_auto", true),
      with_default<&P::laser_front>("laser_front", 4u),
      with_default<&P::laser_top>("laser_top", 2u),
      with_default<&P::rig_auto>("rig_auto", true),
      with_default<&P::rig_max>("rig_max", 96u),
  });
  return desc;
}

}  // namespace tarnis::project
