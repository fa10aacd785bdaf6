#pragma once
// The notices: a line in the session's status log plus the toast shown
// over the bottom of the window for 8 s. Every panel and every operation
// says what it did through here; the status bar draws the toast.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "i18n/shown.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

// A message shown over the bottom of the window for 8 s (and kept in the
// session's status log).
struct Toast {
  // Kept in the source language and translated where drawn, so that a
  // language switch while it shows reaches it.
  std::vector<i18n::Deferred> parts;
  std::chrono::steady_clock::time_point shown_at;

  std::string shown() const { return i18n::shown(parts); }
};

class Notifier {
 public:
  // The session whose log takes the lines and whose clock stamps the
  // toasts; set once the session exists, before anything can speak.
  void attach(session::Session& session) { session_ = &session; }

  // Status-log line plus the toast. A message of the program's own
  // templates comes as deferred parts; a finished text is shown as it is.
  void notify(i18n::Deferred message);
  void notify(std::vector<i18n::Deferred> parts);
  void notify(std::string text);

  // The last notice, until it is cleared (tests and a new script step).
  const std::optional<Toast>& toast() const { return toast_; }
  void clear() { toast_.reset(); }

 private:
  session::Session* session_ = nullptr;
  std::optional<Toast> toast_;
};

}  // namespace tarnis::app
