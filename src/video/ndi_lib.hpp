#pragma once
// The NDI runtime, loaded at run time. The runtime is a vendor's library
// that may be missing, too old or unusable on this CPU; the program then
// runs without NDI and says why. Loading walks an ordered list of
// candidate files and keeps the first that loads, exports the ten entry
// points of discovery and receiving, and initialises. The four sender entry
// points are optional: older runtimes cannot send but still receive.
//
// One runtime per session, shared by reference count with every finder,
// receiver and sender thread, and immutable once loaded: threads call it
// through the shared record's pointers, and the library stays loaded until
// the last of them lets go.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dynamic_library.hpp"
#include "util/result.hpp"
#include "video/ndi_abi.hpp"

namespace tarnis::video::ndi {

// The runtime's entry points. The required ten are never null in a loaded
// runtime; the sender's may be.
struct EntryPoints {
  abi::InitializeFn initialize = nullptr;
  abi::VersionFn version = nullptr;
  abi::FindCreateV2Fn find_create_v2 = nullptr;
  abi::FindWaitForSourcesFn find_wait_for_sources = nullptr;
  abi::FindGetCurrentSourcesFn find_get_current_sources = nullptr;
  abi::FindDestroyFn find_destroy = nullptr;
  abi::RecvCreateV3Fn recv_create_v3 = nullptr;
  abi::RecvCaptureV2Fn recv_capture_v2 = nullptr;
  abi::RecvFreeVideoV2Fn recv_free_video_v2 = nullptr;
  abi::RecvDestroyFn recv_destroy = nullptr;
  // Optional.
  abi::SendCreateFn send_create = nullptr;
  abi::SendDestroyFn send_destroy = nullptr;
  abi::SendSendVideoV2Fn send_send_video_v2 = nullptr;
  abi::SendGetNoConnectionsFn send_get_no_connections = nullptr;
};

// A source as discovery lists it.
struct NdiSource {
  std::string name;  // the NDI source name, ill-formed UTF-8 replaced
  std::string url;   // the address the runtime reports; empty when none
  bool operator==(const NdiSource&) const = default;
};

// An environment variable's value when it is set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Where to look for the runtime, in order. `env` reads the environment and
// `exe_dir` is the running program's folder (none when unknown); tests pass
// their own. Linux: for each of NDI_RUNTIME_DIR_V6, NDI_RUNTIME_DIR_V5,
// NDI_RUNTIME_DIR_V4 and NDI_LIB_DIR that is set, not empty and valid
// UTF-8, its folder joined with "libndi.so.6", "libndi.so.5" and
// "libndi.so"; then the same names beside the executable; then the bare
// names for the loader's own search. Windows: the variables' folders, the
// executable's folder and the vendor's install folders joined with
// "Processing.NDI.Lib.x64.dll", then the bare name.
std::vector<std::filesystem::path> library_candidates(const EnvLookup& env,
                                                      const std::optional<std::filesystem::path>& exe_dir);
// The same for this process: its environment and its executable's folder.
std::vector<std::filesystem::path> library_candidates();

class NdiLib {
 public:
  // The first candidate of library_candidates() that loads; the error is
  // the translated "not found" message with the last candidate's reason.
  static util::Result<std::shared_ptr<const NdiLib>> load();
  // The same over a list of candidates of the caller's.
  static util::Result<std::shared_ptr<const NdiLib>> load_from(std::span<const std::filesystem::path> candidates);

  // The candidate path it was loaded from.
  const std::string& path() const { return path_; }
  // What the runtime's version call returned (ill-formed UTF-8 replaced);
  // empty when it returned nothing.
  const std::string& version() const { return version_; }
  const EntryPoints& api() const { return api_; }
  // Whether the runtime exports what sending needs (create, destroy, send).
  bool can_send() const {
    return api_.send_create != nullptr && api_.send_destroy != nullptr && api_.send_send_video_v2 != nullptr;
  }

  NdiLib(platform::DynamicLibrary library, std::string path, std::string version, EntryPoints api)
      : library_(std::move(library)), path_(std::move(path)), version_(std::move(version)), api_(api) {}

 private:
  platform::DynamicLibrary library_;
  std::string path_;
  std::string version_;
  EntryPoints api_;
};

}  // namespace tarnis::video::ndi
