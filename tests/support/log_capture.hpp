#pragma once
// The messages one logger writes while a capture lives, for tests that check
// warnings.

#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <string>
#include <vector>

#include "util/log.hpp"

namespace tarnis::test {

class LogCapture {
 public:
  explicit LogCapture(const std::string& logger, std::size_t keep = 32)
      : log_(util::logger(logger)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(keep)) {
    log_->sinks().push_back(sink_);
  }
  ~LogCapture() { log_->sinks().pop_back(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The payloads, oldest first.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const spdlog::details::log_msg_buffer& m : sink_->last_raw()) out.emplace_back(m.payload.data(), m.payload.size());
    return out;
  }

 private:
  std::shared_ptr<spdlog::logger> log_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace tarnis::test
