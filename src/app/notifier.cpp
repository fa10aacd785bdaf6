/*
 * Every notice ends in the vector overload, which replaces the previous toast and dereferences the
 * session, so attach() must come first.
 */
#include "app/notifier.hpp"

#include <utility>

#include "session/session.hpp"

namespace tarnis::app {

void Notifier::notify(i18n::Deferred message) {
  std::vector<i18n::Deferred> parts;
  parts.push_back(std::move(message));
  notify(std::move(parts));
}

void Notifier::notify(std::vector<i18n::Deferred> parts) {
  toast_ = Toast{std::move(parts), session_->now()};
  // The text comes from the stored toast because `parts` was already moved into it.
  session_->push_log(toast_->shown());
}

void Notifier::notify(std::string text) { notify(i18n::Deferred{{}, std::move(text)}); }

}  // namespace tarnis::app
