#pragma once
// The viewer web page as served to phones.

#include <string>
#include <string_view>

namespace tarnis::remote {

// The page in the interface language whose two-letter code is `code`.
std::string localized_page(std::string_view code);

}  // namespace tarnis::remote
