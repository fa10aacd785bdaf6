#pragma once
// The tests' handle on the stand-in NDI runtime: opens the library file the
// binding will load (the system hands back the same loaded copy), resolves
// its controls and resets it. At the end of a test every captured frame
// must have been handed back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ndi_standin/controls.hpp"
#include "platform/dynamic_library.hpp"
#include "video/ndi_lib.hpp"
#include "video/wait_helpers.hpp"

namespace tarnis::test {

inline std::filesystem::path ndi_standin_dir() { return TARNIS_NDI_STANDIN_DIR; }
inline std::filesystem::path ndi_standin_library(const std::filesystem::path& dir = ndi_standin_dir()) {
  return dir / "libndi.so.6";
}

class NdiStandIn {
 public:
  explicit NdiStandIn(const std::filesystem::path& dir = ndi_standin_dir())
      : library_(open(ndi_standin_library(dir))) {
    reset = control<TnResetFn>("tn_standin_reset");
    set = control<TnSetFn>("tn_standin_set");
    count = control<TnCountFn>("tn_standin_count");
    set_version = control<TnSetVersionFn>("tn_standin_set_version");
    add_source = control<TnAddSourceFn>("tn_standin_add_source");
    script = control<TnScriptFn>("tn_standin_script");
    last_find = control<TnLastFindFn>("tn_standin_last_find");
    last_recv = control<TnLastRecvFn>("tn_standin_last_recv");
    last_sent = control<TnLastSentFn>("tn_standin_last_sent");
    sender_names_fn_ = control<TnSenderNamesFn>("tn_standin_sender_names");
    reset();
  }

  // The live senders' names, sorted.
  std::vector<std::string> sender_names() const {
    std::string text(sender_names_fn_(nullptr, 0), '\0');
    sender_names_fn_(text.data(), text.size());
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
      if (text[i] == '\n') {
        out.push_back(text.substr(start, i - start));
        start = i + 1;
      }
    }
    return out;
  }

  // Scripts a video frame of `fourcc` for the receivers of `source`.
  void script_video(const char* source, std::int32_t w, std::int32_t h, std::uint32_t fourcc, std::int32_t stride,
                    const std::vector<std::uint8_t>* bytes, std::int32_t rate_n = 30, std::int32_t rate_d = 1) const {
    const TnScriptFrame frame{1, w, h, fourcc, rate_n, rate_d, stride, bytes != nullptr ? bytes->data() : nullptr,
                              bytes != nullptr ? bytes->size() : 0};
    script(source, &frame);
  }
  // Scripts a capture result without a frame (none, error, or anything else).
  void script_type(const char* source, std::int32_t type) const {
    const TnScriptFrame frame{type, 0, 0, 0, 0, 0, 0, nullptr, 0};
    script(source, &frame);
  }

  TnResetFn reset = nullptr;
  TnSetFn set = nullptr;
  TnCountFn count = nullptr;
  TnSetVersionFn set_version = nullptr;
  TnAddSourceFn add_source = nullptr;
  TnScriptFn script = nullptr;
  TnLastFindFn last_find = nullptr;
  TnLastRecvFn last_recv = nullptr;
  TnLastSentFn last_sent = nullptr;

 private:
  static platform::DynamicLibrary open(const std::filesystem::path& path) {
    auto library = platform::DynamicLibrary::open(path);
    if (!library) {
      ADD_FAILURE() << "stand-in runtime: " << library.error().text();
      std::abort();
    }
    return std::move(library).value();
  }
  template <typename Fn>
  Fn control(const char* name) const {
    auto address = library_.symbol(name);
    if (!address) {
      ADD_FAILURE() << "stand-in control: " << address.error().text();
      std::abort();
    }
    return reinterpret_cast<Fn>(*address);
  }

  platform::DynamicLibrary library_;
  TnSenderNamesFn sender_names_fn_ = nullptr;
};

// The runtime loaded from one stand-in folder.
inline std::shared_ptr<const video::ndi::NdiLib> load_ndi_standin(const std::filesystem::path& dir = ndi_standin_dir()) {
  const std::vector<std::filesystem::path> candidates{ndi_standin_library(dir)};
  auto lib = video::ndi::NdiLib::load_from(candidates);
  if (!lib) {
    ADD_FAILURE() << lib.error().text();
    return nullptr;
  }
  return *lib;
}

// Tests that run the runtime: the stand-in is reset first, and at the end
// every finder, receiver and sender is gone and every captured frame was
// handed back.
class NdiStandInTest : public ::testing::Test {
 protected:
  void TearDown() override {
    standin.set("wake", 1);  // a finder need not finish its wait
    EXPECT_TRUE(video::testing::wait_until([&] {
      return standin.count("finders") == 0 && standin.count("receivers") == 0 && standin.count("senders") == 0;
    })) << "NDI instances left behind";
    EXPECT_EQ(standin.count("unfreed"), 0) << "captured frames never handed back";
    EXPECT_EQ(standin.count("overfreed"), 0) << "frames handed back twice";
  }

  NdiStandIn standin;
};

}  // namespace tarnis::test
