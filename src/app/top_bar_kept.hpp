#pragma once
// The top bar draws its labels every frame, and they change only with the
// zoom, the language, a count or a status: each is made again only when
// what it is made from changes.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "i18n/i18n.hpp"

namespace tarnis::app {

// A text made from `Key` by the caller, kept until a different key comes.
template <typename Key>
class KeptText {
 public:
  template <typename Make>
  const std::string& get(const Key& key, Make&& make) {
    if (!key_ || !(*key_ == key)) {
      text_ = std::forward<Make>(make)();
      key_ = key;
    }
    return text_;
  }

 private:
  std::optional<Key> key_;
  std::string text_;
};

// A program text translated once per language where the bar shows it: the
// bar looks the same dozen texts up every frame, and each lookup reaches
// into translation tables far apart in memory. One per place, each always
// given the same key.
class KeptTranslation {
 public:
  std::string_view get(std::string_view key) {
    // Each language's code is a literal of its own: its address names it.
    const char* language = i18n::current_code().data();
    if (language != language_) {
      text_ = i18n::tr(key);
      language_ = language;
    }
    return text_;
  }

 private:
  const char* language_ = nullptr;
  std::string_view text_;
};

}  // namespace tarnis::app
