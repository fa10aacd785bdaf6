/*
 * Reads the process's open-file limit with getrlimit and lifts the soft value with setrlimit; on
 * Windows both functions return nothing.
 */
#include "platform/file_budget.hpp"

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <limits>

namespace tarnis::platform {

#if defined(_WIN32)

std::optional<std::size_t> raise_file_limit() { return std::nullopt; }
std::optional<std::size_t> file_limit() { return std::nullopt; }

#else

namespace {
std::size_t as_count(rlim_t value) {
  // RLIM_INFINITY, or a value wider than size_t, becomes the largest size_t instead of being cut
  // to a smaller number.
  if (value == RLIM_INFINITY || value > std::numeric_limits<std::size_t>::max()) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(value);
}
}  // namespace

std::optional<std::size_t> raise_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
#if defined(__APPLE__)
    raised.rlim_cur = std::min<rlim_t>(raised.rlim_cur, OPEN_MAX);
#endif
    // A refused change leaves limit as it was read, so the caller still gets the limit in force.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return as_count(limit.rlim_cur);
}

std::optional<std::size_t> file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  return as_count(limit.rlim_cur);
}

#endif

}  // namespace tarnis::platform
