#pragma once
// Records used only by the tests of the document encoding: together they
// hold every value kind and every field rule.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "project/json.hpp"

namespace tarnis::testrec {

enum class Mode { Off, Slow, Fast };
enum class Side { Left, Right };
enum class Only { One };
const json::TypeDesc& json_type(json::Tag<Mode>);
const json::TypeDesc& json_type(json::Tag<Side>);
const json::TypeDesc& json_type(json::Tag<Only>);

struct View {
  bool operator==(const View&) const = default;
};
// View | Camera(index) | Window(string) | Gain(optional f32) | Speed(Mode)
using Source = std::variant<View, std::uint64_t, std::string, std::optional<float>, Mode>;
const json::TypeDesc& json_type(json::Tag<Source>);

struct Inner {
  std::uint8_t a = 0;
  std::string label;
  bool operator==(const Inner&) const = default;
};
const json::TypeDesc& json_type(json::Tag<Inner>);

struct Kinds {
  bool flag = false;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  float f32 = 0;
  double f64 = 0;
  std::string text;
  std::filesystem::path file;
  std::optional<float> maybe;
  std::vector<std::uint32_t> list;
  std::array<float, 2> two{};
  std::array<std::uint8_t, 3> rgb{};
  std::array<double, 16> matrix{};
  glm::vec3 pos{0.0f};
  std::pair<std::string, Side> tuple;
  std::map<std::string, float> sorted;
  std::unordered_map<std::string, bool> hashed;
  Inner inner;
  std::vector<Inner> inners;
  Mode mode = Mode::Off;
  Source source;
  bool operator==(const Kinds&) const = default;
};
const json::TypeDesc& json_type(json::Tag<Kinds>);

// One field of each rule.
struct Rules {
  std::uint32_t req = 0;
  std::string def = "new";  // the new-document value; "absent" when the key is missing
  std::optional<std::uint32_t> opt;
  std::vector<std::uint32_t> omit;
  std::optional<std::string> omit_opt;
  bool operator==(const Rules&) const = default;
};
const json::TypeDesc& json_type(json::Tag<Rules>);

// Five fields; the third has no default.
struct RemoteSettings {
  bool enabled = false;
  std::uint16_t port = 0;
  std::string token;
  std::optional<std::string> host;
  std::uint32_t clients = 0;
  bool operator==(const RemoteSettings&) const = default;
};
const json::TypeDesc& json_type(json::Tag<RemoteSettings>);

struct Tree {
  std::string name;
  std::vector<Tree> children;
  bool operator==(const Tree&) const = default;
};
const json::TypeDesc& json_type(json::Tag<Tree>);

using NdiSource = std::variant<View, std::uint64_t>;  // View | Camera(index)
struct NdiOutput {
  bool enabled = false;
  std::string name;
  NdiSource what;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float fps = 0;
};
struct NdiOutputs {
  std::vector<NdiOutput> outputs;
};
struct NdiDoc {
  NdiOutputs ndi_out;
};
const json::TypeDesc& json_type(json::Tag<NdiSource>);
const json::TypeDesc& json_type(json::Tag<NdiOutput>);
const json::TypeDesc& json_type(json::Tag<NdiOutputs>);
const json::TypeDesc& json_type(json::Tag<NdiDoc>);

// A value with every field set away from its default.
Kinds sample_kinds();

}  // namespace tarnis::testrec
