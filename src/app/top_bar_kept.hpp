#pragma once
// The top bar draws its labels every frame, and they change only with the
// zoom, the language, a count or a status: each is made again only when
// what it is made from changes.

#include <optional>
#include <string>
#include <utility>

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

}  // namespace tarnis::app
