/*
 * Gives App::pick_at_pixel an empty body, so a call changes nothing.
 */
#include "app/app.hpp"

namespace tarnis::app {

void App::pick_at_pixel(glm::vec2, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}

}  // namespace tarnis::app
