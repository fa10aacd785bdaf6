#pragma once
// The people generator's parts: the cast (a table of looks), the skinned
// figure meshes and the painted pictures. Everything is a pure function of
// the table, so two runs write the same bytes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "pack_writer.hpp"

namespace tarnis::people_gen {

enum class Top : std::uint8_t { Tee, LongSleeve, Tank, Dress };
enum class Bottom : std::uint8_t { Trousers, Jeans, Shorts, Skirt, Dress };
enum class Hair : std::uint8_t { Bald, Short, Medium, Long, Bun };

// One figure's look. Colours are sRGB bytes.
struct Look {
  const char* name;
  std::uint8_t kind;  // 1 woman, 0 man
  float height;       // metres
  float build;        // girth factor, about 0.85 (slim) to 1.25 (heavy)
  std::uint32_t skin, hair_colour, top_colour, bottom_colour, shoe_colour;
  Top top;
  Bottom bottom;
  Hair hair;
  std::uint8_t print;  // 0 plain, 1 stripes, 2 chest badge, 3 sequins
};

// The cast, in pack order.
const std::vector<Look>& cast();

// The rest skeleton of a look (the pack's 20 joints).
std::array<glm::vec3, kJoints> skeleton(const Look& look);

// The look's mesh at a detail factor (1 is the most detailed level); every
// vertex of the body, head and hair pictures, skinned to the skeleton.
Mesh build_mesh(const Look& look, float detail);

// A mesh of the look with about `triangles` triangles.
Mesh mesh_near(const Look& look, std::size_t triangles);

// Painted pictures, as files: body and head JPEGs, hair PNG (8 x 8 and
// transparent for bald looks).
std::vector<std::uint8_t> paint_body(const Look& look);
std::vector<std::uint8_t> paint_head(const Look& look);
std::vector<std::uint8_t> paint_hair(const Look& look);

}  // namespace tarnis::people_gen

namespace tarnis::people_gen {

// Where each part of a figure sits in its picture: a pixel rectangle of the
// 512 x 512 body picture (head and hair fill their own pictures). Inside a
// rectangle u runs once around the part (its front at the middle) and v along
// it, from the top of an upright part or from the root of a limb.
enum class Part : std::uint8_t { Torso, Neck, ArmR, ArmL, LegR, LegL, FootR, FootL, Skirt, Head, Hair };

struct Rect {
  int x0, y0, x1, y1;
};
Rect part_rect(Part part);

// Heights along the parts, as fractions of the figure's height, shared by the
// meshes and the painter so that clothes land where the mesh is.
inline constexpr float kTorsoBottom = 0.465f, kTorsoTop = 0.858f;
inline constexpr float kLegTop = 0.57f, kLegBottom = 0.035f;
inline constexpr float kHeadCentre = 0.935f, kHeadRadius = 0.068f;  // vertical half size
inline constexpr float kHeadTopS = 0.97f, kHeadBottomS = -0.92f;    // of the half size
// Along an arm (0 inside the shoulder, 1 at the finger tips).
inline constexpr float kArmWrist = 0.775f;
// The long hair's lower end, and the short hair shell's (as a head s).
inline constexpr float kLongHairBottom = 0.80f;
inline constexpr float kShortHairBottomS = -0.62f;

// The skirt's hem height for a look (fraction of the height); 0 for none.
float skirt_hem(const Look& look);

}  // namespace tarnis::people_gen

namespace tarnis::people_gen {

// Looking aids: a PNG of the figure drawn from the front and the side at
// every level, and a picture file turned into a PNG.
void write_preview(const std::string& path, const Figure& figure);
void write_picture_png(const std::string& path, const std::vector<std::uint8_t>& file);

}  // namespace tarnis::people_gen
