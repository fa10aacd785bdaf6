#pragma once
// The label a Syphon server goes by in the source lists and in the links to
// the media server's outputs.

#include <string>
#include <string_view>

namespace tarnis::video {

// "Application – Server" (an en dash between single spaces) when both names
// are known, the one that is known, else the server's identifier.
std::string syphon_source_label(std::string_view id, std::string_view server_name, std::string_view app_name);

}  // namespace tarnis::video
