/*
 * Describes to the JSON layer how the audience and the stage performers are stored. The tag
 * argument picks the overload for a type, and each descriptor is built once, on the first call,
 * then shared by reference. Enumerations are given as lists of names, records as pairs of key and
 * member, where a key is either required or comes with a default. The records use the enumerations
 * as member types, and PerformerSettings holds a list of Performer.
 */
#include "project/audience.hpp"

#include "project/json_desc.hpp"

namespace tarnis::project {

const json::TypeDesc& json_type(json::Tag<CrowdLayout>) {
  // Names are passed without values, so their order has to follow the enumerators in the header:
  // Auto 0, BarriersOnly 1, Area 2. The same holds for the other enumerations here.
  static const json::TypeDesc desc = json::enumeration<CrowdLayout>("CrowdLayout", {"Auto", "BarriersOnly", "Area"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<ClothesMode>) {
  static const json::TypeDesc desc = json::enumeration<ClothesMode>("ClothesMode", {"Random", "Dark", "Uniform"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<GenderMix>) {
  static const json::TypeDesc desc = json::enumeration<GenderMix>("GenderMix", {"Random", "Women", "Men"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<StickMode>) {
  // The index is also the renderer's mode, Visual being 3, so inserting a name in the middle would
  // shift more than the stored form.
  static const json::TypeDesc desc =
      json::enumeration<StickMode>("StickMode", {"Off", "Blink", "Wave", "Visual", "Solid"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<Gesture>) {
  // Order matters to the renderer too: Sing at index 0 is style 4 and Jump at index 7 is style 11.
  static const json::TypeDesc desc = json::enumeration<Gesture>(
      "Gesture", {"Sing", "Dance", "Wave", "Clap", "ArmsUp", "Point", "Idle", "Jump"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<CrowdSettings>) {
  using C = CrowdSettings;
  using json::required;
  using json::with_default;
  // The defaults given here repeat the member initialisers in the header. Change both together, or
  // settings read without a key will differ from settings made in code.
  static const json::TypeDesc desc = json::record<C>("CrowdSettings", {
      required<&C::enabled>("enabled"),
      required<&C::density>("density"),
      required<&C::lateral>("lateral"),
      required<&C::distance>("distance"),
      required<&C::floor_z>("floor_z"),
      with_default<&C::floor_auto>("floor_auto", true),
      required<&C::hands_up>("hands_up"),
      required<&C::seed>("seed"),
      required<&C::color>("color"),
      with_default<&C::mix>("mix", GenderMix::Random),
      with_default<&C::clothes>("clothes", ClothesMode::Random),
      with_default<&C::dance>("dance", true),
      with_default<&C::dance_amount>("dance_amount", 1.0f),
      with_default<&C::follow_lights>("follow_lights", true),
      with_default<&C::layout>("layout", CrowdLayout::Auto),
      with_default<&C::outside>("outside", false),
      with_default<&C::stands>("stands", true),
      with_default<&C::stick_mode>("stick_mode", StickMode::Visual),
      with_default<&C::stick_share>("stick_share", 0.55f),
      with_default<&C::stick_color>("stick_color", {1.0f, 0.25f, 0.65f}),
      with_default<&C::stick_bright>("stick_bright", 1.0f),
      with_default<&C::real_people>("real_people", true),
      with_default<&C::real_max>("real_max", 1200u),
      with_default<&C::phone_share>("phone_share", 0.12f),
      with_default<&C::sit>("sit", true),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<Performer>) {
  using P = Performer;
  using json::required;
  using json::with_default;
  // The required keys have no fallback here, so the header's initial values for female or gesture
  // serve performers made in code.
  static const json::TypeDesc desc = json::record<P>("Performer", {
      required<&P::singer>("singer"),
      required<&P::female>("female"),
      with_default<&P::dress>("dress", false),
      required<&P::x>("x"),
      required<&P::d>("d"),
      with_default<&P::turn>("turn", 0.0f),
      required<&P::gesture>("gesture"),
      required<&P::shirt>("shirt"),
      required<&P::pants>("pants"),
      with_default<&P::height>("height", 1.0f),
      with_default<&P::walk>("walk", 0.0f),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<PerformerSettings>) {
  using S = PerformerSettings;
  using json::required;
  using json::with_default;
  // dancer_mix is a plain number rather than a GenderMix, so it has no list of names. Without
  // custom people the automatic layout applies.
  static const json::TypeDesc desc = json::record<S>("PerformerSettings", {
      required<&S::enabled>("enabled"),
      required<&S::singers>("singers"),
      required<&S::dancers>("dancers"),
      required<&S::singer_female>("singer_female"),
      required<&S::dancer_mix>("dancer_mix"),
      required<&S::singer_color>("singer_color"),
      required<&S::dancer_color>("dancer_color"),
      with_default<&S::custom>("custom"),
  });
  return desc;
}

}  // namespace tarnis::project
