// The screens' mask atlas on the GPU: built from the session's grids only
// when the plan's hash is new, rebuilt in place when its size stays, back to
// one texel when the last mask goes, and dumped as a picture on request.

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <fmt/format.h>
#include <stb_image.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "resolume/mask_grid.hpp"
#include "shared_renderer.hpp"
#include "util/log.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;
using project::Mask;
using project::ScreenConfig;

// A screen with a single triangular mask. Its corners are the same on every call, so the rect and
// keep_inside are what tell two such screens apart.
ScreenConfig masked(std::array<float, 4> rect, bool keep_inside) {
  ScreenConfig s;
  s.rect = rect;
  s.masks = {Mask{{{{0.1f, 0.1f}, {0.6f, 0.2f}, {0.4f, 0.9f}}}, keep_inside}};
  return s;
}

// plan_masks leaves the coverage grids empty, so they are filled here from each tile's own masks,
// map and size. The hash is already set by then and does not depend on this step.
MaskPlan filled_plan(const std::vector<ScreenConfig>& screens) {
  MaskPlan plan = plan_masks(screens);
  for (MaskTile& t : plan.tiles) t.grid = resolume::mask_grid(t.masks, t.map, t.width, t.height);
  return plan;
}

// The atlas bytes a plan should give.
std::vector<std::uint8_t> expected_atlas(const MaskPlan& plan, MaskTileRecords& records) {
  std::vector<std::uint8_t> bytes;
  // Fills both bytes and the caller's records, so one call yields the wanted texels and the wanted
  // tile places.
  compose_mask_atlas(plan.tiles, pack_mask_tiles(plan.tiles), bytes, records);
  return bytes;
}

// The atlas has one byte per texel, so the raw bytes can be compared directly with a composed
// atlas.
std::vector<std::uint8_t> texels(const gpu::Texture& t) {
  const std::vector<std::byte> raw = t.read(0);
  std::vector<std::uint8_t> out(raw.size());
  std::memcpy(out.data(), raw.data(), raw.size());
  return out;
}

// Reads only the mask array out of the screens' parameter block, one vec4 per screen slot.
std::array<glm::vec4, MAX_SCREENS> mask_lanes(const Renderer& r) {
  const std::vector<std::byte> raw =
      A::screens_buffer(r)->read(offsetof(ScreenParams, mask), sizeof(glm::vec4) * MAX_SCREENS);
  std::array<glm::vec4, MAX_SCREENS> out{};
  std::memcpy(out.data(), raw.data(), sizeof out);
  return out;
}

// Collects the renderer's last 32 log lines while it lives, by hanging a sink on the shared
// logger. It cannot be copied, because each copy would remove a sink on destruction.
class RenderLog {
 public:
  RenderLog() : log_(util::logger("tarnis::render")), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32)) {
    log_->sinks().push_back(sink_);
  }
  // Removes whichever sink is last, so a sink added later must be gone before this one is
  // destroyed.
  ~RenderLog() { log_->sinks().pop_back(); }
  RenderLog(const RenderLog&) = delete;
  RenderLog& operator=(const RenderLog&) = delete;
  std::vector<std::string> lines() const { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::logger> log_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

class MaskAtlas : public SharedRendererTest {
 protected:
  // Holds the other arguments fixed, so that only the screens and the plan differ between calls.
  void update(const std::vector<ScreenConfig>& screens, const MaskPlan& plan) {
    r().update_screens(screens, nullptr, {}, plan, ScreenConfig::Clock::time_point{});
  }
};

TEST_F(MaskAtlas, BuiltOnANewHashAndInPlaceWhenItsSizeStays) {
  // The middle screen has no mask, which shows that lanes and records go by screen index and not
  // by tile order.
  std::vector<ScreenConfig> screens = {masked({0, 0, 400, 300}, false), ScreenConfig{}, masked({0, 0, 200, 100}, true)};
  MaskPlan plan = filled_plan(screens);
  // Later checks count from this value, so they do not depend on what the renderer did before.
  const std::uint64_t generation = A::screen_generation(r());
  update(screens, plan);
  EXPECT_EQ(r().composition().mask_hash(), plan.hash);
  EXPECT_EQ(A::screen_generation(r()), generation + 1) << "the 1 x 1 atlas was replaced";
  // The bind group must hold the new texture, or drawing would go on with the replaced one.
  EXPECT_EQ(A::screen_bg(r())->resource(3)->texture, r().composition().masks());
  MaskTileRecords want_records;
  std::vector<std::uint8_t> want = expected_atlas(plan, want_records);
  EXPECT_EQ(r().composition().masks()->desc().width, 1024u);
  EXPECT_EQ(texels(*r().composition().masks()), want);
  EXPECT_EQ(A::mask_records(r()), want_records);
  std::array<glm::vec4, MAX_SCREENS> lanes = mask_lanes(r());
  EXPECT_EQ(lanes[0], want_records[0].rect);
  EXPECT_EQ(lanes[1], glm::vec4(0.0f));
  EXPECT_EQ(lanes[2], want_records[2].rect);
  // Guards against a match between two empty rectangles.
  EXPECT_GT(lanes[2].z, 0.0f);

  // Only keep_inside changes: the same texture is written again.
  const auto texture = r().composition().masks();
  screens[2].masks[0].keep_inside = false;
  plan = filled_plan(screens);
  update(screens, plan);
  EXPECT_EQ(r().composition().masks(), texture);
  // An atlas rewritten in place needs no new bind group, so the generation stays.
  EXPECT_EQ(A::screen_generation(r()), generation + 1);
  const std::vector<std::uint8_t> before = want;
  want = expected_atlas(plan, want_records);
  // Makes sure the flag really alters the bytes; otherwise an atlas that was not rewritten would
  // pass the next check.
  EXPECT_NE(want, before);
  EXPECT_EQ(texels(*r().composition().masks()), want);

  // A new hash whose grids are missing changes nothing.
  {
    RenderLog log;
    // Moving one corner from 0.1 to 0 is enough for a new hash.
    screens[0].masks[0].contours[0][0] = {0.0f, 0.0f};
    const MaskPlan unfilled = plan_masks(screens);
    ASSERT_NE(unfilled.hash, plan.hash);
    update(screens, unfilled);
    // The old hash stays, so the same plan still counts as new once its grids are there.
    EXPECT_EQ(r().composition().mask_hash(), plan.hash);
    EXPECT_EQ(texels(*r().composition().masks()), want);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines().back().find("without their coverage grids"), std::string::npos);
  }

  // The same hash again costs nothing: an unfilled copy of the plan is
  // never looked at.
  MaskPlan same = plan;
  // Clearing the grids leaves the copied hash as it was.
  for (MaskTile& t : same.tiles) t.grid.clear();
  // Puts the corner back, so the screens match the plan again.
  screens[0].masks[0].contours[0][0] = {0.1f, 0.1f};
  update(screens, same);
  EXPECT_EQ(texels(*r().composition().masks()), want);

  // The last mask goes: back to one texel of 255, once.
  for (ScreenConfig& s : screens) s.masks.clear();
  const MaskPlan none = plan_masks(screens);
  EXPECT_EQ(none.hash, 0u);
  update(screens, none);
  EXPECT_EQ(r().composition().mask_hash(), 0u);
  // Going back to one texel changes the size, so the texture is replaced a second time.
  EXPECT_EQ(A::screen_generation(r()), generation + 2);
  ASSERT_EQ(r().composition().masks()->desc().width, 1u);
  EXPECT_EQ(texels(*r().composition().masks()), std::vector<std::uint8_t>{255});
  EXPECT_EQ(mask_lanes(r())[0], glm::vec4(0.0f));
  EXPECT_FALSE(A::mask_records(r())[2].present);
  const auto one = r().composition().masks();
  // Hash 0 is already current, so the one-texel texture must not be made again.
  update(screens, none);
  EXPECT_EQ(r().composition().masks(), one);
  EXPECT_EQ(A::screen_generation(r()), generation + 2);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaskAtlas, DumpWritesThePictureAndLogsItsTiles) {
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "tarnis_masks.png";
  // A picture left by an earlier run would otherwise hide a dump that was never written.
  std::filesystem::remove(path);
  const std::vector<ScreenConfig> screens = {ScreenConfig{}, masked({0, 0, 300, 150}, true)};
  const MaskPlan plan = filled_plan(screens);
  RenderLog log;
  ::setenv("TN_DUMP_MASKS", path.c_str(), 1);
  // The variable is set around this call alone, so that later updates in the same process write no
  // picture.
  update(screens, plan);
  ::unsetenv("TN_DUMP_MASKS");

  int w = 0, h = 0, channels = 0;
  // Asks for one channel, which gives one byte per texel like the atlas.
  stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &channels, 1);
  ASSERT_NE(pixels, nullptr) << path;
  const std::vector<std::uint8_t> dumped(pixels, pixels + static_cast<std::size_t>(w) * h);
  stbi_image_free(pixels);
  EXPECT_EQ(static_cast<std::uint32_t>(w), r().composition().masks()->desc().width);
  EXPECT_EQ(static_cast<std::uint32_t>(h), r().composition().masks()->desc().height);
  EXPECT_EQ(dumped, texels(*r().composition().masks()));

  const MaskTileRecord& tile = A::mask_records(r())[1];
  // The tile is listed under 1, its screen's index, because screen 0 has no mask.
  const std::string want = fmt::format("mask atlas {}x{} → {}; tiles [(1, [{}, {}, {}, {}])]", w, h, path.string(),
                                       tile.rect.x, tile.rect.y, tile.rect.z, tile.rect.w);
  bool found = false;
  // Searches within each line, since formatted lines carry more than the message.
  for (const std::string& line : log.lines()) found = found || line.find(want) != std::string::npos;
  EXPECT_TRUE(found) << want;
}

}  // namespace
}  // namespace tarnis::render
