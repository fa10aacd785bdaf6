// A stand-in for the NDI runtime, for tests: the entry points the binding
// resolves, over an in-process network. Sources are what tests add plus
// every live sender; a receiver delivers the frames scripted for its source
// name, else the frames a live sender of that name sends. It keeps what it
// was given, so tests can check the calls, and counts captured frames not
// yet handed back. With TN_NDI_STANDIN_LOG it also logs every sender's
// life to a file, for runs of the whole program.
//
// Built four times: in full, and without the sender entry points, without
// NDIlib_send_get_no_connections, and without NDIlib_recv_destroy.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ndi_standin/controls.hpp"
#include "video/ndi_abi.hpp"

#define TN_EXPORT extern "C" __attribute__((visibility("default")))

namespace abi = tarnis::video::ndi::abi;

namespace {

struct Frame {
  std::int32_t type = 0;
  abi::VideoFrameV2 video{};
  std::vector<std::uint8_t> bytes;
  bool has_data = false;
};

struct Finder {
  std::uint64_t seen = 0;
  std::deque<std::string> texts;  // stable storage for the array's pointers
  std::vector<abi::Source> array;
};

struct Receiver {
  std::string source;
  std::deque<Frame> frames;  // from a live sender of that name
};

struct Sender {
  std::string name;
};

struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t generation = 1;  // of the source list

  std::map<std::string, long> flags;
  std::map<std::string, long> counts;
  std::optional<std::string> version = std::string("StandIn NDI 6.0.0");
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> sources;
  std::map<std::string, std::deque<Frame>> scripts;

  std::set<Finder*> finders;
  std::set<Receiver*> receivers;
  std::set<Sender*> senders;

  std::optional<TnFindRecord> last_find;
  std::optional<TnRecvRecord> last_recv;
  std::optional<TnSentRecord> last_sent;
  TnSentRecord create_settings{};

  long flag(const char* name) {
    auto it = flags.find(name);
    return it == flags.end() ? 0 : it->second;
  }
  void bump() {
    ++generation;
    changed.notify_all();
  }
};

State& state() {
  static State s;
  return s;
}

// With TN_NDI_STANDIN_LOG set (read once, at the first sender call), every
// sender's life is appended to that file, one line per event, written out
// at once so that a program killed at any moment leaves whole lines:
// "create NAME", "frame NAME W H N D" (size and rate fraction), "destroy NAME".
// Called with the state's lock held, which keeps lines whole between threads.
[[maybe_unused]] void log_line(const std::string& line) {
  static const std::string path = [] {
    const char* value = std::getenv("TN_NDI_STANDIN_LOG");
    return std::string(value != nullptr ? value : "");
  }();
  if (path.empty()) return;
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return;
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

void copy_text(char* out, std::size_t capacity, const char* text) {
  if (text == nullptr) text = "";
  std::strncpy(out, text, capacity - 1);
  out[capacity - 1] = '\0';
}

// Hands a frame to a capture: its data in a fresh buffer of exactly the
// scripted size, so that a read past it is caught by the sanitizer.
std::int32_t deliver(State& s, Frame frame, abi::VideoFrameV2* out) {
  if (frame.type != abi::kFrameTypeVideo) return frame.type;
  *out = frame.video;
  out->data = nullptr;
  if (frame.has_data) {
    out->data = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(frame.bytes.size(), 1)));
    if (!frame.bytes.empty()) std::memcpy(out->data, frame.bytes.data(), frame.bytes.size());
  }
  ++s.counts["unfreed"];
  ++s.counts["captured"];
  return frame.type;
}

}  // namespace

// ---- Runtime entry points ----

TN_EXPORT bool NDIlib_initialize() {
  std::lock_guard lock(state().mutex);
  return state().flag("initialize_fails") == 0;
}

TN_EXPORT const char* NDIlib_version() {
  std::lock_guard lock(state().mutex);
  return state().version ? state().version->c_str() : nullptr;
}

TN_EXPORT void* NDIlib_find_create_v2(const abi::FindCreate* settings) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  TnFindRecord record{};
  record.show_local_sources = settings != nullptr && settings->show_local_sources;
  record.groups_null = settings == nullptr || settings->groups == nullptr;
  record.extra_ips_null = settings == nullptr || settings->extra_ips == nullptr;
  if (settings != nullptr) copy_text(record.extra_ips, sizeof record.extra_ips, settings->extra_ips);
  s.last_find = record;
  if (s.flag("find_create_fails") != 0) return nullptr;
  auto* finder = new Finder;
  s.finders.insert(finder);
  s.changed.notify_all();
  return finder;
}

TN_EXPORT bool NDIlib_find_wait_for_sources(void* instance, std::uint32_t timeout_ms) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  auto* finder = static_cast<Finder*>(instance);
  ++s.counts["find_waits"];
  s.counts["max_find_wait_ms"] = std::max<long>(s.counts["max_find_wait_ms"], timeout_ms);
  // Wakes early when the list changes, as the runtime does.
  const bool changed = s.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                          [&] { return s.generation != finder->seen; });
  finder->seen = s.generation;
  return changed;
}

TN_EXPORT const abi::Source* NDIlib_find_get_current_sources(void* instance, std::uint32_t* count) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto* finder = static_cast<Finder*>(instance);
  if (s.flag("null_source_array") != 0) {
    if (count != nullptr) *count = 3;
    return nullptr;
  }
  finder->texts.clear();
  finder->array.clear();
  auto keep = [&](const std::optional<std::string>& text) -> const char* {
    if (!text) return nullptr;
    return finder->texts.emplace_back(*text).c_str();
  };
  for (const auto& [name, url] : s.sources) finder->array.push_back({keep(name), keep(url)});
  int port = 5961;
  for (const Sender* sender : s.senders) {
    finder->array.push_back({keep(sender->name), keep("127.0.0.1:" + std::to_string(port++))});
  }
  if (count != nullptr) *count = static_cast<std::uint32_t>(finder->array.size());
  return finder->array.data();
}

TN_EXPORT void NDIlib_find_destroy(void* instance) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto* finder = static_cast<Finder*>(instance);
  s.finders.erase(finder);
  delete finder;
  s.changed.notify_all();
}

TN_EXPORT void* NDIlib_recv_create_v3(const abi::RecvCreateV3* settings) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  TnRecvRecord record{};
  record.name_null = settings == nullptr || settings->source_to_connect_to.name == nullptr;
  record.url_null = settings == nullptr || settings->source_to_connect_to.url == nullptr;
  if (settings != nullptr) {
    copy_text(record.name, sizeof record.name, settings->source_to_connect_to.name);
    copy_text(record.url, sizeof record.url, settings->source_to_connect_to.url);
    record.color_format = settings->color_format;
    record.bandwidth = settings->bandwidth;
    record.allow_video_fields = settings->allow_video_fields;
    copy_text(record.recv_name, sizeof record.recv_name, settings->recv_name);
  }
  s.last_recv = record;
  if (s.flag("recv_create_fails") != 0 || record.name_null) return nullptr;
  auto* receiver = new Receiver{settings->source_to_connect_to.name, {}};
  s.receivers.insert(receiver);
  s.changed.notify_all();
  return receiver;
}

TN_EXPORT std::int32_t NDIlib_recv_capture_v2(void* instance, abi::VideoFrameV2* video, void*, void*,
                                               std::uint32_t timeout_ms) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  auto* receiver = static_cast<Receiver*>(instance);
  ++s.counts["captures"];
  auto& script = s.scripts[receiver->source];
  s.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                     [&] { return !script.empty() || !receiver->frames.empty(); });
  std::deque<Frame>& from = !script.empty() ? script : receiver->frames;
  if (from.empty()) return abi::kFrameTypeNone;
  Frame frame = std::move(from.front());
  from.pop_front();
  s.changed.notify_all();
  return deliver(s, std::move(frame), video);
}

TN_EXPORT void NDIlib_recv_free_video_v2(void*, const abi::VideoFrameV2* video) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (video != nullptr) std::free(video->data);
  if (s.counts["unfreed"] > 0) {
    --s.counts["unfreed"];
  } else {
    ++s.counts["overfreed"];
  }
  s.changed.notify_all();
}

#ifndef TN_STANDIN_NO_RECV_DESTROY
TN_EXPORT void NDIlib_recv_destroy(void* instance) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto* receiver = static_cast<Receiver*>(instance);
  s.receivers.erase(receiver);
  delete receiver;
  s.changed.notify_all();
}
#endif

#ifndef TN_STANDIN_NO_SEND
TN_EXPORT void* NDIlib_send_create(const abi::SendCreate* settings) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  ++s.counts["send_creates"];
  s.changed.notify_all();
  // A runtime that never answers, until the test lets it go.
  s.changed.wait(lock, [&] { return s.flag("hang_send_create") == 0; });
  if (settings == nullptr || settings->name == nullptr) return nullptr;
  const std::string name = settings->name;
  if (s.flag("send_create_fails") != 0) return nullptr;
  for (const Sender* other : s.senders) {
    if (other->name == name) return nullptr;  // the name is taken on the network
  }
  s.create_settings.clock_video = settings->clock_video;
  s.create_settings.clock_audio = settings->clock_audio;
  s.create_settings.groups_null = settings->groups == nullptr;
  auto* sender = new Sender{name};
  s.senders.insert(sender);
  log_line("create " + name);
  s.bump();
  return sender;
}

TN_EXPORT void NDIlib_send_destroy(void* instance) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto* sender = static_cast<Sender*>(instance);
  log_line("destroy " + sender->name);
  s.senders.erase(sender);
  delete sender;
  s.bump();
}

TN_EXPORT void NDIlib_send_send_video_v2(void* instance, const abi::VideoFrameV2* video) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  auto* sender = static_cast<Sender*>(instance);
  TnSentRecord record = s.create_settings;
  copy_text(record.sender, sizeof record.sender, sender->name.c_str());
  record.xres = video->xres;
  record.yres = video->yres;
  record.fourcc = video->fourcc;
  record.rate_n = video->frame_rate_n;
  record.rate_d = video->frame_rate_d;
  record.aspect = video->picture_aspect_ratio;
  record.format_type = video->frame_format_type;
  record.timecode = video->timecode;
  record.stride = video->line_stride_in_bytes;
  record.metadata_null = video->metadata == nullptr;
  record.timestamp = video->timestamp;
  s.last_sent = record;
  ++s.counts["send_calls"];
  log_line("frame " + sender->name + " " + std::to_string(video->xres) + " " + std::to_string(video->yres) + " " +
           std::to_string(video->frame_rate_n) + " " + std::to_string(video->frame_rate_d));
  s.changed.notify_all();
  // A slow network, until the test lets it go.
  s.changed.wait(lock, [&] { return s.flag("block_send") == 0; });
  Frame frame;
  frame.type = abi::kFrameTypeVideo;
  frame.video = *video;
  frame.video.data = nullptr;
  if (video->data != nullptr && video->line_stride_in_bytes > 0 && video->yres > 0) {
    const std::size_t size = static_cast<std::size_t>(video->line_stride_in_bytes) * video->yres;
    frame.bytes.assign(video->data, video->data + size);
    frame.has_data = true;
  }
  for (Receiver* receiver : s.receivers) {
    if (receiver->source != sender->name) continue;
    if (receiver->frames.size() >= 4) receiver->frames.pop_front();
    receiver->frames.push_back(frame);
  }
  s.changed.notify_all();
}

#ifndef TN_STANDIN_NO_CONNECTIONS
TN_EXPORT int NDIlib_send_get_no_connections(void* instance, std::uint32_t) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto* sender = static_cast<Sender*>(instance);
  return static_cast<int>(std::count_if(s.receivers.begin(), s.receivers.end(),
                                        [&](const Receiver* r) { return r->source == sender->name; }));
}
#endif
#endif

// ---- Controls ----

TN_EXPORT void tn_standin_reset() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.flags.clear();
  s.counts.clear();
  s.version = std::string("StandIn NDI 6.0.0");
  s.sources.clear();
  s.scripts.clear();
  s.last_find.reset();
  s.last_recv.reset();
  s.last_sent.reset();
  s.create_settings = {};
  s.bump();
}

// Flags: initialize_fails, find_create_fails, null_source_array,
// recv_create_fails, send_create_fails, hang_send_create, block_send.
// Any change also wakes the finders' waits, as a change of the list would.
TN_EXPORT void tn_standin_set(const char* what, long value) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.flags[what] = value;
  s.bump();
}

// Counts: unfreed, overfreed, captured, captures, find_waits,
// max_find_wait_ms, send_creates, send_calls; and the live finders,
// receivers and senders.
TN_EXPORT long tn_standin_count(const char* what) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const std::string name = what;
  if (name == "finders") return static_cast<long>(s.finders.size());
  if (name == "receivers") return static_cast<long>(s.receivers.size());
  if (name == "senders") return static_cast<long>(s.senders.size());
  auto it = s.counts.find(name);
  return it == s.counts.end() ? 0 : it->second;
}

TN_EXPORT void tn_standin_set_version(const char* version) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.version = version != nullptr ? std::optional<std::string>(version) : std::nullopt;
}

TN_EXPORT void tn_standin_add_source(const char* name, const char* url) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.sources.emplace_back(name != nullptr ? std::optional<std::string>(name) : std::nullopt,
                         url != nullptr ? std::optional<std::string>(url) : std::nullopt);
  s.bump();
}

TN_EXPORT void tn_standin_script(const char* source, const TnScriptFrame* scripted) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Frame frame;
  frame.type = scripted->type;
  frame.video.xres = scripted->xres;
  frame.video.yres = scripted->yres;
  frame.video.fourcc = scripted->fourcc;
  frame.video.frame_rate_n = scripted->rate_n;
  frame.video.frame_rate_d = scripted->rate_d;
  frame.video.line_stride_in_bytes = scripted->stride;
  frame.has_data = scripted->bytes != nullptr;
  if (frame.has_data) frame.bytes.assign(scripted->bytes, scripted->bytes + scripted->size);
  s.scripts[source].push_back(std::move(frame));
  s.changed.notify_all();
}

TN_EXPORT int tn_standin_last_find(TnFindRecord* out) {
  std::lock_guard lock(state().mutex);
  if (!state().last_find) return 0;
  *out = *state().last_find;
  return 1;
}

TN_EXPORT int tn_standin_last_recv(TnRecvRecord* out) {
  std::lock_guard lock(state().mutex);
  if (!state().last_recv) return 0;
  *out = *state().last_recv;
  return 1;
}

TN_EXPORT int tn_standin_last_sent(TnSentRecord* out) {
  std::lock_guard lock(state().mutex);
  if (!state().last_sent) return 0;
  *out = *state().last_sent;
  return 1;
}

TN_EXPORT std::size_t tn_standin_sender_names(char* out, std::size_t capacity) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> names;
  for (const Sender* sender : s.senders) names.push_back(sender->name);
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += name + "\n";
  if (capacity > 0) copy_text(out, std::min(capacity, joined.size() + 1), joined.c_str());
  return joined.size() + 1;
}
