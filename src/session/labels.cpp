/*
 * Turns a composition source into its display text by visiting the variant, with the branch for
 * each alternative picked at compile time.
 */
#include "session/labels.hpp"

#include <type_traits>
#include <variant>

#include "i18n/i18n.hpp"
#include "util/read_error.hpp"

namespace tarnis::session {

std::string comp_source_label(const project::CompSource& source) {
  return std::visit(
      [](const auto& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, project::TestPattern>) {
          return std::string(i18n::tr("Test pattern"));
        } else if constexpr (std::is_same_v<S, project::ImageFile>) {
          return i18n::tr_format("Ảnh: {}", util::file_name_text(s.path));
        } else if constexpr (std::is_same_v<S, project::VideoFile>) {
          // This prefix and the two below are joined on untranslated, so they read the same in
          // every language.
          return "Video: " + util::file_name_text(s.path);
        } else if constexpr (std::is_same_v<S, project::NdiStream>) {
          return "NDI: " + s.name;
        } else if constexpr (std::is_same_v<S, project::SyphonStream>) {
          return "Syphon: " + s.name;
        } else {
          // Takes every alternative without a branch above, NoSignal included, so a newly added
          // source type still compiles and shows this text.
          return std::string(i18n::tr("Không có"));
        }
      },
      source);
}

}  // namespace tarnis::session
