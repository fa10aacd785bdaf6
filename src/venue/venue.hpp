#pragma once
// Where spectators can sit or stand in the venue the stage model draws:
// seats made of chair, sofa and bench components, and standing places on the
// stepped treads of grandstands. The show build runs it once per build, after
// the scene and the occlusion grid exist; the audience layout fills the
// result with people.
//
// Seating is recognised by name (definitions, instances and their tags), then
// geometry decides what a named thing is:
// - a seat group (everything below one seat-named placement) of chair size
//   is a single seat: up to four places in front of it, toward the screen;
// - a flat pad gives one place, any other seating block a grid of places
//   0.65 m apart, and a seat group taller than 1.6 m is grandstand structure;
// - the near-horizontal surfaces of stand-named geometry are sampled on
//   0.5 m cells, and the treads that connect to the lowest tiers by steps of
//   at most 0.65 m become standing places.
//
//   const venue::VenueInfo info = venue::analyze(model, scene, {frame.centre.x, frame.centre.y, 0}, grid.get());
//   // info.seats and info.stands: feet positions in world metres
//
// The model comes from a file and may be crafted. Sampling and places are
// budgeted (VenueLimits); past a budget the result holds what was found so
// far, and one warning goes to the "tarnis::venue" logger. Both lists are
// sorted by (x, y, z), and the result is the same for any number of threads.
//
// Words of a name are `util::split_words`; names go through
// `util::normalised_name` first.

#include <glm/vec3.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

#include "scene/scene.hpp"
#include "skp/model.hpp"

namespace tarnis::occlusion {
class OcclusionGrid;
}

namespace tarnis::venue {

struct VenueInfo {
  // Where a seated spectator's feet rest (in front of a chair, or on a pad
  // or a block of seating); z is the floor under the seat group. World
  // metres.
  std::vector<glm::vec3> seats;
  // Centres of 0.5 m grandstand cells at the height of their tread surface.
  // World metres.
  std::vector<glm::vec3> stands;
  float cell = 0.5F;  // metres, the edge of the grandstand cells

  bool operator==(const VenueInfo&) const = default;
};

// Work bounds of one `analyze` call against crafted models.
struct VenueLimits {
  std::uint64_t cell_visits = 20'000'000;     // grandstand cells looked at, over all triangles
  std::uint64_t tread_cells = 4'000'000;      // distinct grandstand cells holding a surface
  std::uint64_t places = 200'000;             // places of each list
};

// A seat word ("ghe", "chair(s)", "seat(s)", "seating", "sofa", "stool",
// "armchair") and no speaker word ("loa", "speaker"), whole words compared:
// "Ghế VIP" is a seat, "Ghế loa" and "Seatbelt" are not.
bool is_seat_name(std::string_view name);

// The normalised name contains "khan dai", "khandai", "grandstand",
// "tribune", "bleacher", "terrace", "khu ngoi", "bac ngoi" or "khan phong".
bool is_stand_name(std::string_view name);

// The seats and grandstand places of `model` as built into `scene`. Single
// seats are faced toward `target` (world metres; the main screen's centre).
// With `grid`, places are kept only where a person has room above them;
// without one they are taken unchecked.
// Logs one info line when the model names any seat or stand; with
// TN_VENUE_DEBUG set, lists the seat groups on standard error.
VenueInfo analyze(const skp::SkpModel& model, const scene::Scene& scene, glm::vec3 target,
                  const occlusion::OcclusionGrid* grid, const VenueLimits& limits = {});

}  // namespace tarnis::venue
