#include "skp/materials.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include <pugixml.hpp>
#include <stb_image.h>

namespace tarnis::skp::materials {

namespace {

// Element names are compared on their local part: the writer prefixes them
// ("mat:material").
std::string_view local_name(const char* name) {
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
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  // "nan" and "inf" are no decimal numbers.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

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

const std::string* find(const Attributes& a, std::string_view key) {
  auto it = a.find(key);
  return it == a.end() ? nullptr : &it->second;
}

void apply_element(std::string_view element, const Attributes& a, Description& d) {
  if (element == "material") {
    if (const auto* name = find(a, "name")) d.display_name = *name;
    d.color = Rgb(color_channel(find(a, "colorRed")), color_channel(find(a, "colorGreen")),
                  color_channel(find(a, "colorBlue")));
    const auto* has_texture = find(a, "hasTexture");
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
      Attributes attributes;
      for (pugi::xml_attribute a : node.attributes()) attributes[a.name()] = a.value();  // later wins
      apply_element(local_name(node.name()), attributes, d);
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
  return d;
}

// Per output sample: the input samples it takes and their weights.
struct Filter {
  std::vector<std::uint32_t> first;   // index into index/weight per output sample
  std::vector<std::uint32_t> count;
  std::vector<std::uint32_t> index;   // input sample, ascending and distinct per output
  std::vector<float> weight;
  std::uint32_t max_span = 1;  // largest input range one output sample covers
};

// A triangle (tent) filter whose half-width is one output sample, in input
// samples; samples beyond the edges clamp to the edge sample.
Filter triangle_filter(std::uint32_t in, std::uint32_t out) {
  Filter f;
  const double scale = static_cast<double>(in) / static_cast<double>(out);
  const double radius = std::max(scale, 1.0);
  f.first.reserve(out);
  f.count.reserve(out);
  std::vector<double> taps;
  for (std::uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * scale - 0.5;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - radius));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + radius));
    const auto first_in = static_cast<std::uint32_t>(std::clamp<std::int64_t>(lo, 0, in - 1));
    const auto last_in = static_cast<std::uint32_t>(std::clamp<std::int64_t>(hi, 0, in - 1));
    taps.assign(last_in - first_in + 1, 0.0);
    double total = 0.0;
    for (std::int64_t i = lo; i <= hi; ++i) {
      const double w = 1.0 - std::fabs(static_cast<double>(i) - centre) / radius;
      if (w <= 0.0) continue;
      taps[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, in - 1) - first_in)] += w;
      total += w;
    }
    f.first.push_back(static_cast<std::uint32_t>(f.index.size()));
    for (std::size_t t = 0; t < taps.size(); ++t) {
      if (taps[t] <= 0.0) continue;
      f.index.push_back(first_in + static_cast<std::uint32_t>(t));
      f.weight.push_back(static_cast<float>(taps[t] / total));
    }
    f.count.push_back(static_cast<std::uint32_t>(f.index.size()) - f.first.back());
    f.max_span = std::max(f.max_span, last_in - first_in + 1);
  }
  return f;
}

}  // namespace

std::vector<std::uint8_t> reduce_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t out_width, std::uint32_t out_height) {
  const Filter fx = triangle_filter(width, out_width);
  const Filter fy = triangle_filter(height, out_height);
  // Horizontally filtered source rows, kept in a ring just large enough for
  // the rows one output row needs: memory stays at a few output rows.
  const std::size_t row_floats = std::size_t{out_width} * 4;
  const std::uint32_t ring = fy.max_span;
  std::vector<float> rows(ring * row_floats);
  std::vector<std::int64_t> held(ring, -1);
  auto filtered_row = [&](std::uint32_t y) -> const float* {
    float* out = rows.data() + (y % ring) * row_floats;
    if (held[y % ring] == y) return out;
    const std::uint8_t* src = rgba.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < out_width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::uint32_t t = fx.first[x], end = t + fx.count[x]; t < end; ++t) {
        const std::uint8_t* p = src + std::size_t{fx.index[t]} * 4;
        const float w = fx.weight[t];
        for (int c = 0; c < 4; ++c) acc[c] += w * static_cast<float>(p[c]);
      }
      std::copy(acc, acc + 4, out + std::size_t{x} * 4);
    }
    held[y % ring] = y;
    return out;
  };
  std::vector<std::uint8_t> result(std::size_t{out_width} * out_height * 4);
  std::vector<float> acc(row_floats);
  for (std::uint32_t y = 0; y < out_height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0F);
    for (std::uint32_t t = fy.first[y], end = t + fy.count[y]; t < end; ++t) {
      const float* row = filtered_row(fy.index[t]);
      const float w = fy.weight[t];
      for (std::size_t i = 0; i < row_floats; ++i) acc[i] += w * row[i];
    }
    std::uint8_t* out = result.data() + std::size_t{y} * row_floats;
    for (std::size_t i = 0; i < row_floats; ++i) {
      out[i] = static_cast<std::uint8_t>(std::clamp(acc[i] + 0.5F, 0.0F, 255.0F));
    }
  }
  return result;
}

Rgb average_color(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t n = std::uint64_t{width} * height;
  if (n == 0) return {0, 0, 0};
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
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int w = 0;
  int h = 0;
  int channels = 0;
  // Read the size first so a crafted picture never makes a huge allocation.
  if (stbi_info_from_memory(data, length, &w, &h, &channels) == 0) return nullptr;
  auto too_large = [](int pw, int ph) {
    return pw <= 0 || ph <= 0 || static_cast<std::uint32_t>(pw) > kMaxDecodeSide ||
           static_cast<std::uint32_t>(ph) > kMaxDecodeSide ||
           std::uint64_t(pw) * std::uint64_t(ph) > kMaxDecodePixels;
  };
  if (too_large(w, h)) return nullptr;
  int dw = 0;
  int dh = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, length, &dw, &dh, &channels, 4);
  if (pixels == nullptr) return nullptr;
  std::unique_ptr<stbi_uc, void (*)(void*)> owned(pixels, stbi_image_free);
  if (too_large(dw, dh)) return nullptr;

  auto texture = std::make_shared<SkpTexture>();
  texture->has_alpha = channels == 2 || channels == 4;
  auto width = static_cast<std::uint32_t>(dw);
  auto height = static_cast<std::uint32_t>(dh);
  const std::size_t source_bytes = std::size_t{width} * height * 4;
  if (width > kMaxTextureSide || height > kMaxTextureSide) {
    const float s = static_cast<float>(kMaxTextureSide) / static_cast<float>(std::max(width, height));
    const auto nw = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(static_cast<float>(width) * s));
    const auto nh = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(static_cast<float>(height) * s));
    texture->rgba = reduce_rgba(std::span(pixels, source_bytes), width, height, nw, nh);
    width = nw;
    height = nh;
  } else {
    texture->rgba.assign(pixels, pixels + source_bytes);
  }
  texture->width = width;
  texture->height = height;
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
  if (description == entries.end()) return m;
  const Description d = read_description(description->second);
  if (d.display_name) m.display_name = *d.display_name;
  m.color = d.color;
  if (d.use_trans) m.opacity = std::clamp(d.trans, 0.0F, 1.0F);
  if (d.file_name && d.has_texture) {
    SkpMaterialTexture t;
    t.path = "materials/" + name + "/" + *d.file_name;
    t.scale = glm::dvec2(std::max(d.scale.x, 0.001), std::max(d.scale.y, 0.001));
    if (load_textures) {
      auto picture = entries.find(t.path);
      if (picture != entries.end()) t.image = decode_texture(picture->second);
      if (t.image) m.color = t.image->average;
    }
    m.texture = std::move(t);
  }
  return m;
}

}  // namespace tarnis::skp::materials
