#pragma once
// Outgoing pictures: the NDI streams sent to other machines and the web
// viewer for phones and tablets. Values are kept as read; the senders and
// the viewer server guard them.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "project/json_fwd.hpp"

namespace tarnis::project {

// The 3D view as the main window shows it.
struct NdiView {
  bool operator==(const NdiView&) const = default;
};

// Which picture a stream sends, by alternative:
//   NdiView         the main 3D view ("View")
//   std::uint64_t   the saved camera view at that position of `presets` ("Camera")
//   std::uint32_t   a composition: 0 the incoming one, k the k-th extra one ("Comp")
using NdiOutputSource = std::variant<NdiView, std::uint64_t, std::uint32_t>;

struct NdiOutput {
  bool enabled = true;
  std::string name;  // the NDI source name
  NdiOutputSource what;
  std::uint32_t width = 1920;
  std::uint32_t height = 1080;
  float fps = 30.0f;

  bool operator==(const NdiOutput&) const = default;
};

struct NdiOutputs {
  std::vector<NdiOutput> outputs;

  bool operator==(const NdiOutputs&) const = default;
};

// How NDI pictures travel; kept in the NDI settings file.
enum class NdiTransport { Auto, Tcp, Multicast };

// The phone viewer server.
struct RemoteSettings {
  bool enabled = false;
  std::uint16_t port = 8731;  // first port tried; the next 15 follow
  bool allow_control = false;
  std::uint32_t max_free_views = 3;
  std::string token;  // the connection key; empty until the server first starts

  bool operator==(const RemoteSettings&) const = default;
};

const json::TypeDesc& json_type(json::Tag<NdiOutputSource>);
const json::TypeDesc& json_type(json::Tag<NdiOutput>);
const json::TypeDesc& json_type(json::Tag<NdiOutputs>);
const json::TypeDesc& json_type(json::Tag<NdiTransport>);
const json::TypeDesc& json_type(json::Tag<RemoteSettings>);

}  // namespace tarnis::project
