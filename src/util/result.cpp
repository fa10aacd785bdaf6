/*
 * Joins an error's chain of messages, outermost first, into one string.
 */
#include "util/result.hpp"

namespace tarnis::util {

std::string Error::text() const {
  std::string out;
  for (std::size_t i = 0; i < chain_.size(); ++i) {
    if (i > 0) out += ": ";
    out += chain_[i];
  }
  return out;
}

}  // namespace tarnis::util
