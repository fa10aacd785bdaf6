/*
 * Translates the line naming the path, then attaches it to the moved error.
 */
#include "i18n/read_error.hpp"

#include "i18n/i18n.hpp"

namespace tarnis::i18n {

util::Error read_error_context(util::Error error, const std::filesystem::path& path) {
  return std::move(error).context(tr_format("đọc {}", path));
}

}  // namespace tarnis::i18n
