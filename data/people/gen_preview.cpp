// Preview pictures of the generated figures, drawn on the CPU (a small
// z-buffered rasteriser with the figure's own pictures), so that the
// generator's output can be looked at without the program.

#include <algorithm>
#include <cmath>
#include <string>

#include <glm/geometric.hpp>
#include <stb_image.h>
#include <stb_image_write.h>

#include "gen.hpp"

namespace tarnis::people_gen {
namespace {

struct Image {
  int w = 0, h = 0, n = 4;
  std::vector<std::uint8_t> px;
};

// Asks stb_image for four channels whatever the file holds, so a JPEG without alpha still gives 4
// bytes a texel and draw can step by 4. If decoding fails, px stays empty, which callers test
// before they read texels.
Image decode(const std::vector<std::uint8_t>& file) {
  Image img;
  int n = 0;
  stbi_uc* data = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &img.w, &img.h, &n, 4);
  if (data != nullptr) {
    img.px.assign(data, data + static_cast<std::size_t>(img.w * img.h * 4));
    stbi_image_free(data);
  }
  return img;
}

// Draws one mesh into a panel of the canvas. view 0: from the front, 1: from the figure's right.
void draw(std::vector<std::uint8_t>& canvas, int cw, int px0, int pw, int ph, const Mesh& mesh, const Figure& f,
          const std::array<Image, 3>& pics, int view) {
  // A fresh depth buffer for each call, covering one panel; larger values are nearer the viewer,
  // so it starts far behind everything.
  std::vector<float> depth(static_cast<std::size_t>(pw * ph), -1e9f);
  const float scale = static_cast<float>(ph) / 2.0f;  // metres to pixels: 2 m tall panel
  const auto project = [&](glm::vec3 p) {
    // Seen from the front, the figure's right (+x) lands on the left of the panel, hence the minus
    // sign.
    const float sx = view == 0 ? -p.x : p.y;
    const float d = view == 0 ? p.y : p.x;
    // Rows grow downwards while z grows upwards. With ph = 420 the scale is 210 pixels a metre: z
    // = 0 falls on row 410 and z = 1.8 on row 32.
    return glm::vec3(static_cast<float>(pw) * 0.5f + sx * scale, static_cast<float>(ph) - 10.0f - p.z * scale, d);
  };
  const glm::vec3 light = glm::normalize(glm::vec3(-0.3f, 0.8f, 0.6f));
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const Vertex* v[3] = {&mesh.vertices[mesh.indices[t]], &mesh.vertices[mesh.indices[t + 1]], &mesh.vertices[mesh.indices[t + 2]]};
    const glm::vec3 a = project(v[0]->pos), b = project(v[1]->pos), c = project(v[2]->pos);
    // Twice the signed area. Dividing the weights by it makes them positive inside for either
    // winding, so back faces are drawn too; slivers near zero are skipped to avoid the division.
    const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (std::abs(area) < 1e-9f) continue;
    // The box is clipped to the panel, which keeps a triangle from spilling into its neighbour on
    // the shared canvas.
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
    const int x1 = std::min(pw - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
    const int y1 = std::min(ph - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
        const float w0 = ((b.x - fx) * (c.y - fy) - (b.y - fy) * (c.x - fx)) / area;
        const float w1 = ((c.x - fx) * (a.y - fy) - (c.y - fy) * (a.x - fx)) / area;
        const float w2 = 1.0f - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        const float z = w0 * a.z + w1 * b.z + w2 * c.z;
        float& dz = depth[static_cast<std::size_t>(y * pw + x)];
        if (z <= dz) continue;
        const float u = (w0 * v[0]->uv[0] + w1 * v[1]->uv[0] + w2 * v[2]->uv[0]) / 65535.0f;
        const float vv = (w0 * v[0]->uv[1] + w1 * v[1]->uv[1] + w2 * v[2]->uv[1]) / 65535.0f;
        // The first vertex picks the picture for the whole triangle, so its three vertices should
        // share one layer.
        const Image& img = pics[std::min<std::size_t>(v[0]->layer, 2)];
        if (img.px.empty()) continue;
        // The clamp matters at the edge: u = 1 gives img.w, one past the last column.
        const int tx = std::clamp(static_cast<int>(u * static_cast<float>(img.w)), 0, img.w - 1);
        const int ty = std::clamp(static_cast<int>(vv * static_cast<float>(img.h)), 0, img.h - 1);
        const std::uint8_t* texel = &img.px[static_cast<std::size_t>((ty * img.w + tx) * 4)];
        // Hair is cut out, not blended. The test comes before depth is stored, so that whatever
        // lies behind a gap can still be drawn, in any triangle order.
        if (v[0]->layer == 2 && texel[3] < 115) continue;
        glm::vec3 n(0.0f);
        for (int i = 0; i < 3; ++i) {
          const float w = i == 0 ? w0 : i == 1 ? w1 : w2;
          n += w * glm::vec3(v[i]->normal[0], v[i]->normal[1], v[i]->normal[2]);
        }
        // Normalising also removes the integer scale of the stored normals.
        n = glm::normalize(n);
        const float lit = 0.35f + 0.65f * std::max(0.0f, glm::dot(n, light));
        dz = z;
        std::uint8_t* out = &canvas[static_cast<std::size_t>((y * cw + px0 + x) * 3)];
        for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(std::min(255.0f, texel[k] * lit));
      }
    }
  }
  (void)f;
}

}  // namespace

// The pictures are decoded once and shared by four panels side by side: mesh 0 from the front and
// from the side, then meshes 1 and 2 from the front. The figure must therefore have at least three
// meshes.
void write_preview(const std::string& path, const Figure& f) {
  const std::array<Image, 3> pics = {decode(f.body), decode(f.head), decode(f.hair)};
  const int pw = 260, ph = 420, panels = 4;
  const int cw = pw * panels;
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(cw * ph * 3), 70);
  draw(canvas, cw, 0, pw, ph, f.meshes[0], f, pics, 0);
  draw(canvas, cw, pw, pw, ph, f.meshes[0], f, pics, 1);
  draw(canvas, cw, 2 * pw, pw, ph, f.meshes[1], f, pics, 0);
  draw(canvas, cw, 3 * pw, pw, ph, f.meshes[2], f, pics, 0);
  stbi_write_png(path.c_str(), cw, ph, 3, canvas.data(), cw * 3);
}

void write_picture_png(const std::string& path, const std::vector<std::uint8_t>& file) {
  const Image img = decode(file);
  if (!img.px.empty()) stbi_write_png(path.c_str(), img.w, img.h, 4, img.px.data(), img.w * 4);
}

}  // namespace tarnis::people_gen
