#include "remote/page.hpp"

namespace tarnis::remote {

std::string localized_page(std::string_view /*code*/) { return {}; }

}  // namespace tarnis::remote
