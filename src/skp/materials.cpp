/*
 * Builds a material from its XML description and texture picture, both looked up by path among the
 * container entries. The XML is flattened into a plain description whose defaults stand for
 * whatever is missing or unreadable, and the material is filled from that. A picture is decoded,
 * reduced if it is too large and averaged, and its average then replaces the described colour.
 * Problems are recorded in the material's damage field instead of being reported as errors.
 */
#include "skp/materials.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include <pugixml.hpp>

#include "picture/decode.hpp"
#include "picture/resize.hpp"

namespace tarnis::skp::materials {

namespace {

// Element names are compared on their local part: the writer prefixes them
// ("mat:material").
std::string_view local_name(const char* name) {
  // The last colon counts: "mat:material" gives "material", and a name without one is returned
  // whole.
  std::string_view n(name);
  auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// A decimal number with nothing else around it.
template <typename T>
std::optional<T> parse_number(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  const char* first = text->data();
  const char* last = first + text->size();
  if (first != last && *first == '+') ++first;  // from_chars takes no plus sign
  T value{};
  auto [end, ec] = std::from_chars(first, last, value);
  // The whole text must be used up: "1.5" and "+1.5" pass, while "12px", " 5" and an empty text
  // give nothing.
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  // "nan" and "inf" are no decimal numbers.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// A missing or unreadable channel becomes 200; 300 is cut to 255, -5 to 0, and 127.9 becomes 127.
std::uint8_t color_channel(const std::string* text) {
  auto v = parse_number<float>(text);
  if (!v) return 200;
  return static_cast<std::uint8_t>(std::clamp(*v, 0.0F, 255.0F));  // truncates toward zero
}

struct Description {
  std::optional<std::string> display_name;
  Rgb color{200, 200, 200};
  bool has_texture = false;
  bool use_trans = false;
  float trans = 1.0F;
  glm::dvec2 scale{39.37, 39.37};
  std::optional<std::string> file_name;
};

using Attributes = std::map<std::string_view, std::string>;

// Attribute names are matched in full, unlike element names, so a prefixed attribute is not found.
const std::string* find(const Attributes& a, std::string_view key) {
  auto it = a.find(key);
  return it == a.end() ? nullptr : &it->second;
}

// Called for each element in document order. A later material or texture element overwrites the
// earlier values, except that a display name survives when the later one has no name. For images
// the first one naming a file wins.
void apply_element(std::string_view element, const Attributes& a, Description& d) {
  if (element == "material") {
    if (const auto* name = find(a, "name")) d.display_name = *name;
    d.color = Rgb(color_channel(find(a, "colorRed")), color_channel(find(a, "colorGreen")),
                  color_channel(find(a, "colorBlue")));
    const auto* has_texture = find(a, "hasTexture");
    // Only the exact text "1" switches this on; "true" counts as off.
    d.has_texture = has_texture != nullptr && *has_texture == "1";
    const auto* use_trans = find(a, "useTrans");
    d.use_trans = use_trans != nullptr && *use_trans == "1";
    d.trans = parse_number<float>(find(a, "trans")).value_or(1.0F);
  } else if (element == "texture") {
    d.scale = glm::dvec2(parse_number<double>(find(a, "xScale")).value_or(39.37),
                         parse_number<double>(find(a, "yScale")).value_or(39.37));
  } else if (element == "image" && !d.file_name) {
    if (const auto* file = find(a, "file_name")) {
      d.file_name = *file;
    } else if (const auto* path = find(a, "path")) {
      // Entry paths are built by joining strings, so a leading "./" would keep the lookup from
      // matching: "././a.png" becomes "a.png", while inner folders stay.
      std::string_view p(*path);
      while (p.starts_with("./")) p.remove_prefix(2);
      d.file_name = std::string(p);
    }
  }
}

Description read_description(const std::vector<std::uint8_t>& xml) {
  Description d;
  pugi::xml_document doc;
  // On malformed XML pugixml keeps the part of the tree read before the
  // error, which is exactly what is wanted here.
  (void)doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  // Pre-order walk without recursion: elements in document order, however
  // deep a crafted file nests them.
  pugi::xml_node node = doc.first_child();
  while (node) {
    if (node.type() == pugi::node_element) {
      // The keys are views into the document's own text, so this map must not outlive `doc`.
      Attributes attributes;
      for (pugi::xml_attribute a : node.attributes()) attributes[a.name()] = a.value();  // later wins
      apply_element(local_name(node.name()), attributes, d);
    }
    // Goes down first; at a leaf it climbs until some ancestor has a next sibling. Climbing past
    // the document node gives a null node, which ends the walk.
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
  return d;
}

}  // namespace

// `rgba` must hold four bytes for each of width x height pixels. Alpha is ignored, so transparent
// pixels weigh as much as opaque ones.
Rgb average_color(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  // Widened before multiplying, since the product of two 32-bit sides can overflow 32 bits.
  const std::uint64_t n = std::uint64_t{width} * height;
  if (n == 0) return {0, 0, 0};
  // A picture of 100 x 100 gives step 2 and 5000 samples, one of 2048 x 2048 gives step 1024 and
  // 4096 samples; below 8192 pixels every one is read.
  const std::uint64_t step = std::max<std::uint64_t>(1, n / 4096);
  std::uint64_t sum[3] = {0, 0, 0};
  std::uint64_t visited = 0;
  for (std::uint64_t i = 0; i < n; i += step) {
    const std::uint8_t* p = rgba.data() + i * 4;
    sum[0] += p[0];
    sum[1] += p[1];
    sum[2] += p[2];
    ++visited;
  }
  return Rgb(static_cast<std::uint8_t>(sum[0] / visited), static_cast<std::uint8_t>(sum[1] / visited),
             static_cast<std::uint8_t>(sum[2] / visited));
}

std::shared_ptr<const SkpTexture> decode_texture(std::span<const std::uint8_t> bytes) {
  // The size is read first, so a crafted picture never makes a huge allocation.
  auto decoded = picture::decode(bytes, picture::kAllFormats, picture::Limits{kMaxDecodeSide, kMaxDecodePixels});
  if (!decoded) return nullptr;
  auto texture = std::make_shared<SkpTexture>();
  texture->has_alpha = decoded->has_alpha;
  auto width = decoded->width;
  auto height = decoded->height;
  if (width > kMaxTextureSide || height > kMaxTextureSide) {
    // One factor for both sides keeps the proportions: 4096 x 1000 becomes 2048 x 500. The minimum
    // of 1 matters for thin pictures, as 8192 x 2 would otherwise end with a height of 0.
    const float s = static_cast<float>(kMaxTextureSide) / static_cast<float>(std::max(width, height));
    const auto nw = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(static_cast<float>(width) * s));
    const auto nh = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(static_cast<float>(height) * s));
    texture->rgba = picture::resize(decoded->rgba, width, height, nw, nh, picture::Light::kBytes);
    width = nw;
    height = nh;
  } else {
    texture->rgba = std::move(decoded->rgba);
  }
  texture->width = width;
  texture->height = height;
  // Must follow the resize and use the updated sides, because it reads the reduced pixels.
  texture->average = average_color(texture->rgba, width, height);
  return texture;
}

SkpMaterial read_material(std::uint64_t id, const std::string& name, const MaterialEntries& entries,
                          bool load_textures) {
  SkpMaterial m;
  m.name = name;
  m.display_name = name;
  m.id = id;
  auto description = entries.find("materials/" + name + "/material.xml");
  // No entry at all is not damage: the material simply keeps its defaults.
  if (description == entries.end()) return m;
  if (description->second.empty()) {
    // Damaged in the file: whether it had a picture is not known.
    m.damage = MaterialDamage::Description;
    return m;
  }
  const Description d = read_description(description->second);
  if (d.display_name) m.display_name = *d.display_name;
  m.color = d.color;
  // Without useTrans the `trans` value is ignored and the opacity keeps its default.
  if (d.use_trans) m.opacity = std::clamp(d.trans, 0.0F, 1.0F);
  if (d.file_name && d.has_texture) {
    SkpMaterialTexture t;
    t.path = "materials/" + name + "/" + *d.file_name;
    // Zero and negative scales are raised to 0.001, so the stored scale is positive.
    t.scale = glm::dvec2(std::max(d.scale.x, 0.001), std::max(d.scale.y, 0.001));
    if (load_textures) {
      auto picture = entries.find(t.path);
      // A picture absent from the container leaves the image empty without marking damage.
      if (picture != entries.end()) {
        t.image = decode_texture(picture->second);
        // Damaged in the file (no bytes) or not a picture the decoders take.
        if (!t.image) m.damage = MaterialDamage::Picture;
      }
      // Without a decoded image the described colour stays.
      if (t.image) m.color = t.image->average;
    }
    // Kept even without an image, so the path and scale remain known when textures are not loaded.
    m.texture = std::move(t);
  }
  return m;
}

}  // namespace tarnis::skp::materials
