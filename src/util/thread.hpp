#pragma once
// Named threads: every long-lived thread carries a name that shows in
// debuggers and in crash reports.

#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/thread_name.hpp"

namespace tarnis::util {

// Starts `body` on a new thread named `name`. `body` may take a
// std::stop_token, which is stopped when the returned jthread is destroyed.
template <typename F>
std::jthread spawn_named(std::string name, F&& body) {
  return std::jthread([name = std::move(name), body = std::forward<F>(body)](std::stop_token stop) mutable {
    platform::set_current_thread_name(name);
    if constexpr (std::is_invocable_v<F&, std::stop_token>) {
      body(std::move(stop));
    } else {
      body();
    }
  });
}

}  // namespace tarnis::util
