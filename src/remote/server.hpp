#pragma once
// The phone viewer's server: a TCP listener on every IPv4 address of the
// machine, the access key, the state its threads share, and the threads
// themselves ("remote-accept", one "remote-conn" per connection, two to four
// "jpeg-" encoders).
//
// The server owns every thread it starts: dropping it sets the stop flag,
// closes the frame queue and joins them all. Each of their waits is sliced
// to at most 50 ms between looks at the flag, so a drop returns quickly and
// no thread outlives the server (one that did could touch the logger or the
// translation tables after main has returned).
//
// A new connection first waits, without a thread, for its whole request
// head: up to 5 s, in any number of pieces; one that sent nothing by then
// is closed, one that sent part of it is served from what came. A waiting
// connection costs a socket and a few words, so the waiting room is sized
// to the process's file budget (waiting_room: half of it, within 64 and
// 8192), and one address may hold a 32nd of it (at least 16); a new one
// that finds no room closes another waiting one (pick_waiting_eviction:
// one of the address holding the most, its oldest first; of its own
// address first when that is full; a whole head last). So a flood keeps
// its own connections young but cannot push out a phone's head, however
// slowly it comes within its 5 s, unless the phone's address holds as
// many as the flood's busiest.
//
// A connection whose head is whole gets its "remote-conn" thread, the
// oldest whole head first; at most 64 have one, and a viewer past its key
// check, a page being written and a head being read are never evicted.
// When all 64 are taken, a wrong key is closed unanswered; a right key or
// a plain request evicts one waiting to be refused for a wrong key or
// reading the peer's rest after its answer, which ends at once
// (pick_eviction: of the busiest address, idle longest); when none may
// go, the head waits. A right key is served whatever its address holds; a
// wrong key is closed unanswered when its address already holds 16
// (KeyGuard counts each until its refusal is due), so one host has few
// keys in flight.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net_interfaces.hpp"
#include "project/camera.hpp"
#include "remote/planning.hpp"
#include "remote/remote.hpp"
#include "util/result.hpp"

namespace tarnis::remote {

struct ServerLimits {
  std::size_t connections = 64;  // with a thread
  std::size_t per_address = 16;
  // Waiting for their heads, without a thread, in all and of one address;
  // 0: from the file budget (waiting_room).
  std::size_t waiting = 0;
  std::size_t waiting_per_address = 0;
  std::chrono::milliseconds head_time{5000};
};

// `limits` with the waiting room sized to `file_limit` (the soft limit on
// open files; nothing: none) where it is 0: half the files, within 64 and
// 8192; one address a 32nd of the room, at least `per_address`. A room set
// by hand holds per_address of one address unless its share is set too.
ServerLimits waiting_room(ServerLimits limits, std::optional<std::size_t> file_limit);

class RemoteServer {
 public:
  // Listens on 0.0.0.0 at the first free port of `port` … `port` + 15
  // (stopping before 65535), with `key` (a new one when empty) and the
  // application icon served at the icon paths. An I/O error when no port
  // could be bound ("no port" when the range is empty).
  static util::Result<RemoteServer> start(std::uint16_t port, std::string key, std::vector<std::uint8_t> icon_png,
                                          ServerLimits limits = {});

  RemoteServer(RemoteServer&&) noexcept;
  RemoteServer& operator=(RemoteServer&&) noexcept;
  // Stops the viewer and joins all its threads.
  ~RemoteServer();

  // The key in use; never to be logged.
  const std::string& key() const;
  std::uint16_t port() const;

  // Copies of all client entries, lowest id first.
  std::vector<RemoteClient> clients() const;
  std::size_t client_count() const;

  // Marks (or clears) a render in flight: the mirror stream's without a
  // client, else that client's own view (nothing for an unknown id).
  void set_client_flag(std::optional<std::uint64_t> client, bool pending);

  std::optional<MirrorPlan> plan_mirror_stream(std::uint32_t main_width, std::uint32_t main_height);
  std::vector<FreeViewPlan> plan_free_views();
  std::vector<PresetRequest> take_presets();
  void set_client_camera(std::uint64_t id, const project::Camera& camera);
  std::optional<CameraDeltas> take_camera_deltas();
  void set_name(std::string_view name);
  void set_allow_control(bool allow);
  // Hands a rendered picture to the encoders; false (the job dropped) once
  // they have ended.
  bool submit_frame(RemoteFrameJob job);

  // The state shared with the threads.
  RemoteShared& shared();

 private:
  struct Running;
  explicit RemoteServer(std::unique_ptr<Running> running);
  std::unique_ptr<Running> running_;
};

// The ports `start` tries for `port`, in order: [first, last).
std::pair<std::uint32_t, std::uint32_t> port_range(std::uint16_t port);

// JPEG encoder threads for a machine with `processors` logical processors
// (none: unknown): a quarter of them, within 2 to 4.
int jpeg_thread_count(std::optional<unsigned> processors);

// (interface name, URL) under which phones reach the server: private
// addresses first (192.168/16, then 10/8 and 172.16/12), loopback and
// link-local addresses left out; "localhost" with 127.0.0.1 when nothing
// is left.
using ViewerUrl = std::pair<std::string, std::string>;
std::vector<ViewerUrl> viewer_urls(const std::vector<platform::Ipv4Address>& addresses, std::uint16_t port,
                                   std::string_view key);
// The same over the machine's interfaces now.
std::vector<ViewerUrl> viewer_urls(const RemoteServer& server);

}  // namespace tarnis::remote
