#pragma once
// Named threads: every long-lived thread carries a name that shows in
// debuggers and in crash reports.
//
// An exception that escapes a thread's body is caught at the thread's
// boundary: it leaves panic_<name>.txt in the data folder (platform/crash.hpp)
// and a line in the log, and ends that thread only. Without the catch it
// would end the whole process through std::terminate.

#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include "platform/crash.hpp"
#include "platform/thread_name.hpp"

namespace tarnis::platform {

// Starts `body` on a new thread named `name`. `body` may take a
// std::stop_token, which is stopped when the returned jthread is destroyed.
template <typename F>
std::jthread spawn_named(std::string name, F&& body) {
  return std::jthread([name = std::move(name), body = std::forward<F>(body)](std::stop_token stop) mutable {
    set_current_thread_name(name);
    try {
      if constexpr (std::is_invocable_v<F&, std::stop_token>) {
        body(std::move(stop));
      } else {
        body();
      }
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
      throw;  // thread cancellation unwinds through here and must go on
#endif
    } catch (...) {
      report_uncaught_exception();
    }
  });
}

}  // namespace tarnis::platform
