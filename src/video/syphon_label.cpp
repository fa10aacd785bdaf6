/*
 * Builds a display label from whichever of the two names is not empty, testing for the pair first
 * and falling back to the identifier unchanged.
 */
#include "video/syphon_label.hpp"

namespace tarnis::video {

std::string syphon_source_label(std::string_view id, std::string_view server_name, std::string_view app_name) {
  if (!app_name.empty() && !server_name.empty()) {
    std::string label(app_name);
    label += " \u2013 ";
    label += server_name;
    return label;
  }
  if (!app_name.empty()) return std::string(app_name);
  if (!server_name.empty()) return std::string(server_name);
  return std::string(id);
}

}  // namespace tarnis::video
