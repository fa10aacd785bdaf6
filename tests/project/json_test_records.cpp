/*
 * Describes the test records to the JSON code and builds the sample value that the reading and
 * writing tests share. Each json_type overload is selected by its Tag argument, builds its
 * description once on the first call and returns a reference that stays valid for the rest of the
 * program. The order of the fields is the order in which keys are written and in which the array
 * form is read.
 */
#include "json_test_records.hpp"

namespace tarnis::testrec {

// Names stand in enumerator order, so Slow, with value 1, is the second one. Error messages list
// them in this order too.
const json::TypeDesc& json_type(json::Tag<Mode>) {
  static const json::TypeDesc desc = json::enumeration<Mode>("Mode", {"Off", "Slow", "Fast"});
  return desc;
}
const json::TypeDesc& json_type(json::Tag<Side>) {
  static const json::TypeDesc desc = json::enumeration<Side>("Side", {"Left", "Right"});
  return desc;
}
const json::TypeDesc& json_type(json::Tag<Only>) {
  static const json::TypeDesc desc = json::enumeration<Only>("Only", {"One"});
  return desc;
}
// Names pair with the variant's alternatives by index, from View at 0 to Speed at 4, so a new
// alternative needs its name at the same place. Alt with json::usize makes a wrong Camera payload
// report that usize was expected, not u64.
const json::TypeDesc& json_type(json::Tag<Source>) {
  static const json::TypeDesc desc =
      json::variants<Source>("Source", {"View", json::Alt("Camera", json::usize), "Window", "Gain", "Speed"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<Inner>) {
  static const json::TypeDesc desc = json::record<Inner>("Inner", {
      json::required<&Inner::a>("a"),
      json::with_default<&Inner::label>("label", "none"),
  });
  return desc;
}

// No field is required, so {} is a valid document. two and mode name defaults that differ from the
// member initialisers, which lets a test tell the two apart.
const json::TypeDesc& json_type(json::Tag<Kinds>) {
  static const json::TypeDesc desc = json::record<Kinds>("Kinds", {
      json::with_default<&Kinds::flag>("flag"),
      json::with_default<&Kinds::u8>("u8"),
      json::with_default<&Kinds::u16>("u16"),
      json::with_default<&Kinds::u32>("u32"),
      json::with_default<&Kinds::u64>("u64"),
      json::with_default<&Kinds::f32>("f32"),
      json::with_default<&Kinds::f64>("f64"),
      json::with_default<&Kinds::text>("text"),
      json::with_default<&Kinds::file>("file"),
      json::with_default<&Kinds::maybe>("maybe"),
      json::with_default<&Kinds::list>("list"),
      json::with_default<&Kinds::two>("two", {0.5f, 0.25f}),
      json::with_default<&Kinds::rgb>("rgb"),
      json::with_default<&Kinds::matrix>("matrix"),
      json::with_default<&Kinds::pos>("pos"),
      json::with_default<&Kinds::tuple>("tuple"),
      json::with_default<&Kinds::sorted>("sorted"),
      json::with_default<&Kinds::hashed>("hashed"),
      json::with_default<&Kinds::inner>("inner"),
      json::with_default<&Kinds::inners>("inners"),
      json::with_default<&Kinds::mode>("mode", Mode::Slow),
      json::with_default<&Kinds::source>("source"),
  });
  return desc;
}

// opt is written as null when empty, while omit and omit_opt lose their key. On reading, only req
// has to be present.
const json::TypeDesc& json_type(json::Tag<Rules>) {
  static const json::TypeDesc desc = json::record<Rules>("Rules", {
      json::required<&Rules::req>("req"),
      json::with_default<&Rules::def>("def", "absent"),
      json::optional_none<&Rules::opt>("opt"),
      json::omit_if_empty<&Rules::omit>("omit"),
      json::omit_if_empty<&Rules::omit_opt>("omit_opt"),
  });
  return desc;
}

// token is required and stands third, so an array of two elements is too short whatever the
// defaults after it.
const json::TypeDesc& json_type(json::Tag<RemoteSettings>) {
  static const json::TypeDesc desc = json::record<RemoteSettings>("RemoteSettings", {
      json::with_default<&RemoteSettings::enabled>("enabled", false),
      json::with_default<&RemoteSettings::port>("port", std::uint16_t{8080}),
      json::required<&RemoteSettings::token>("token"),
      json::optional_none<&RemoteSettings::host>("host"),
      json::with_default<&RemoteSettings::clients>("clients", 4u),
  });
  return desc;
}

// A Tree contains Trees, so building desc must not call this function again: re-entering the
// initialisation of a local static is undefined behaviour.
const json::TypeDesc& json_type(json::Tag<Tree>) {
  static const json::TypeDesc desc = json::record<Tree>("Tree", {
      json::required<&Tree::name>("name"),
      json::with_default<&Tree::children>("children"),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<NdiSource>) {
  static const json::TypeDesc desc = json::variants<NdiSource>("NdiOutputSource", {"View", json::Alt("Camera", json::usize)});
  return desc;
}
// When several keys are missing, the first in this order is reported: {"enabled": true} complains
// about name.
const json::TypeDesc& json_type(json::Tag<NdiOutput>) {
  static const json::TypeDesc desc = json::record<NdiOutput>("NdiOutput", {
      json::required<&NdiOutput::enabled>("enabled"),
      json::required<&NdiOutput::name>("name"),
      json::required<&NdiOutput::what>("what"),
      json::required<&NdiOutput::width>("width"),
      json::required<&NdiOutput::height>("height"),
      json::required<&NdiOutput::fps>("fps"),
  });
  return desc;
}
const json::TypeDesc& json_type(json::Tag<NdiOutputs>) {
  static const json::TypeDesc desc = json::record<NdiOutputs>("NdiOutputs", {
      json::with_default<&NdiOutputs::outputs>("outputs"),
  });
  return desc;
}
const json::TypeDesc& json_type(json::Tag<NdiDoc>) {
  static const json::TypeDesc desc = json::record<NdiDoc>("NdiDoc", {
      json::required<&NdiDoc::ndi_out>("ndi_out"),
  });
  return desc;
}

// The writer's layout test spells out these values as text, so a change here must be repeated
// there. Integers sit at the top of their range.
Kinds sample_kinds() {
  Kinds k;
  k.flag = true;
  k.u8 = 255;
  k.u16 = 65535;
  k.u32 = 4294967295u;
  k.u64 = 18446744073709551615ull;
  k.f32 = 0.55f;
  k.f64 = 1e-6;
  k.text = "tab\there \"quoted\" Việt \x01 /\\ 漢字";
  k.file = "/shows/Sân khấu/a.tarnis.json";
  k.maybe = -0.0f;
  k.list = {1, 2, 3};
  k.two = {1.5f, -2.0f};
  k.rgb = {0, 128, 255};
  for (std::size_t i = 0; i < 16; ++i) k.matrix[i] = i * 0.25 - 1.0;
  k.pos = {1.0f, 6500.0f, 1e13f};
  k.tuple = {"left side", Side::Right};
  // Keys are given out of byte order in both maps, so sorted output has to come from the container
  // or the writer, not from this list.
  k.sorted = {{"b", 2.0f}, {"a", 1.0f}, {"é", 3.0f}, {"Z", 4.0f}};
  k.hashed = {{"zeta", true}, {"alpha", false}, {"mid", true}};
  k.inner = {7, "seven"};
  k.inners = {{1, "one"}, {2, ""}};
  // Fast differs from both the initialiser, Off, and the missing-key default, Slow, so a dropped
  // key shows up in a round trip.
  k.mode = Mode::Fast;
  k.source = std::optional<float>(2.5f);
  return k;
}

}  // namespace tarnis::testrec
