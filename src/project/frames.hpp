#pragma once
// Frames of reference taken from the main screen (the largest enabled screen
// surface): where the audience looks and where the stage is. Computed from
// the project and the built scene whenever needed; never saved.

#include <glm/vec3.hpp>

namespace tarnis::project {

// The main screen seen in plan: its centre on the floor plane and its
// horizontal axes. A point's lateral coordinate is measured along `side`, its
// distance along `facing`, both from `centre`.
struct ScreenFrame {
  glm::vec3 centre{0.0F};  // the screen centre's x and y, z 0
  glm::vec3 facing{0.0F};  // unit, horizontal, from the screen toward the audience
  glm::vec3 side{0.0F};    // facing turned a quarter turn counter-clockwise: (-facing.y, facing.x, 0)

  bool operator==(const ScreenFrame&) const = default;
};

// The stage in front of the main screen and its neighbours.
struct StageFrame {
  glm::vec3 origin{0.0F};  // middle of the screens' lateral span, at floor height
  glm::vec3 facing{0.0F};  // unit, horizontal, toward the audience
  glm::vec3 side{0.0F};    // unit, horizontal; facing × side points up
  float width = 0.0F;      // metres across the screens, at least 4
  float top = 0.0F;        // height of the highest screen top, metres
  float depth = 0.0F;      // reach of the stage deck toward the audience from the origin, metres

  bool operator==(const StageFrame&) const = default;
};

}  // namespace tarnis::project
