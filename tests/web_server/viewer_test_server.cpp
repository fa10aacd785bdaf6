// The phone viewer's server with a stand-in for the App around it, for the
// browser tests and the page benchmark: it renders nothing, it paints solid
// colour pictures of the planned sizes (optionally with their capture time
// as a block code) and prints, one JSON object a line, what it sees of its
// clients.
//
//   viewer_test_server serve [--port N] [--key K] [--colour R,G,B] [--fps N]
//                            [--main WxH] [--code] [--stats] [--control] [--paused]
//   viewer_test_server phrases            the translated phrases, a JSON array
//   viewer_test_server page CODE TABLE    the page localised with a table file
//                                         (an object of phrase: translation)
//
// While serving, lines on standard input steer it:
//   pause | resume        stop or restart the frame clock
//   frame                 paint and hand over one picture per ready target now;
//                         answers {"t":"framed","pictures":N} (0: none was ready)
//   colour R G B          the colour of the next pictures
//   control 0|1           whether viewers may steer the main camera
//   name TEXT             the display name sent to viewers
//   stop | start          drop the server, start it again on the same port
//   snapshot              print the client snapshot now
//   quit                  end (so does the end of the input)
//
// Output lines: {"t":"ready","port":P} after each start, {"t":"stopped"},
// {"t":"clients","clients":[...]} whenever a client's settings change,
// {"t":"preset",...}, {"t":"deltas",...}, and with --stats
// {"t":"stats","clients":[...]} every second.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "i18n/tables.hpp"
#include "remote/page.hpp"
#include "remote/server.hpp"
#include "util/text.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

std::atomic<bool> g_signalled{false};
void on_signal(int) { g_signalled = true; }

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void emit(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct Options {
  std::uint16_t port = 8731;
  std::string key = "test42";
  std::uint8_t colour[3] = {40, 160, 220};
  double fps = 30.0;
  std::uint32_t main_width = 1280;
  std::uint32_t main_height = 720;
  bool code = false;
  bool stats = false;
  bool control = false;
  bool paused = false;
};

// Lines of standard input, read on a thread of their own so that the frame
// clock never waits for them. The thread ends at "quit" or the end of input.
class Commands {
 public:
  Commands()
      : reader_([this] {
          std::string line;
          while (std::getline(std::cin, line)) {
            push(line);
            if (line == "quit") return;
          }
          push("quit");
        }) {}
  ~Commands() { reader_.join(); }

  std::optional<std::string> next() {
    std::lock_guard lock(mutex_);
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

 private:
  void push(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::deque<std::string> lines_;
  std::thread reader_;
};

// A block code of 32 bits in 24-pixel squares along the top-left edge, white
// for 1, then a white and a black square that tell a reader the row is
// there: the low 32 bits of the wall-clock time in milliseconds.
constexpr std::uint32_t kCodeBlock = 24;
constexpr std::uint32_t kCodeBits = 32;

void paint(std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb,
           std::optional<std::uint32_t> code) {
  const std::size_t row_bytes = std::size_t{width} * 4;
  pixels.resize(row_bytes * height);
  for (std::size_t i = 0; i < row_bytes; i += 4) {
    pixels[i] = rgb[0];
    pixels[i + 1] = rgb[1];
    pixels[i + 2] = rgb[2];
    pixels[i + 3] = 255;
  }
  for (std::uint32_t y = 1; y < height; ++y) std::memcpy(pixels.data() + y * row_bytes, pixels.data(), row_bytes);
  if (!code || width < kCodeBlock * (kCodeBits + 2) || height < kCodeBlock) return;
  for (std::uint32_t bit = 0; bit < kCodeBits + 2; ++bit) {
    const bool white = bit < kCodeBits ? ((*code >> bit) & 1u) != 0 : bit == kCodeBits;
    const std::uint8_t value = white ? 255 : 0;
    for (std::uint32_t y = 0; y < kCodeBlock; ++y) {
      std::uint8_t* row = pixels.data() + (std::size_t{y} * width + std::size_t{bit} * kCodeBlock) * 4;
      for (std::uint32_t x = 0; x < kCodeBlock; ++x) {
        row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = value;
      }
    }
  }
}

std::uint32_t wall_clock_code() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms.count()) & 0xFFFFFFFFu);
}

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

std::string clients_line(const std::vector<remote::RemoteClient>& clients) {
  std::string line = R"({"t":"clients","clients":[)";
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const remote::RemoteClient& c = clients[i];
    if (i > 0) line += ',';
    line += fmt::format(
        R"({{"id":{},"ip":{},"device":{},"mode":"{}","q":"{}","w":{},"h":{},"camera":{},"yaw":{:.4f},"pitch":{:.4f},"distance":{:.3f}}})",
        c.id, json_string(c.ip), json_string(c.device), remote::wire_name(c.mode), remote::wire_name(c.quality),
        c.req_width, c.req_height, c.has_camera ? "true" : "false", c.has_camera ? c.camera.yaw : 0.0f,
        c.has_camera ? c.camera.pitch : 0.0f, c.has_camera ? c.camera.distance : 0.0f);
  }
  return line + "]}";
}

std::string stats_line(const std::vector<remote::RemoteClient>& clients) {
  std::string line = R"({"t":"stats","clients":[)";
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const remote::RemoteClient& c = clients[i];
    if (i > 0) line += ',';
    line += fmt::format(R"({{"id":{},"mode":"{}","fps":{:.2f},"latency_ms":{:.2f},"in_flight":{},"window":{:.2f}}})",
                        c.id, remote::wire_name(c.mode), c.fps, c.latency_ms, c.in_flight, c.window);
  }
  return line + "]}";
}

class StandIn {
 public:
  explicit StandIn(Options options) : options_(std::move(options)) {}

  bool start() {
    auto started = remote::RemoteServer::start(options_.port, options_.key, {});
    if (!started) {
      emit(fmt::format(R"({{"t":"error","text":{}}})", json_string(started.error().text())));
      return false;
    }
    server_.emplace(std::move(*started));
    options_.port = server_->port();  // a restart binds the same port again
    server_->set_allow_control(options_.control);
    if (!name_.empty()) server_->set_name(name_);
    last_clients_.clear();
    emit(fmt::format(R"({{"t":"ready","port":{}}})", server_->port()));
    return true;
  }

  void stop() {
    server_.reset();
    emit(R"({"t":"stopped"})");
  }

  // Returns false to end.
  bool command(std::string_view line) {
    const std::vector<std::string_view> words = split_words(line);
    if (words.empty()) return true;
    const std::string_view verb = words[0];
    if (verb == "quit") return false;
    if (verb == "pause") paused_ = true;
    if (verb == "resume") paused_ = false;
    if (verb == "frame") emit(fmt::format(R"({{"t":"framed","pictures":{}}})", frames()));
    if (verb == "colour" && words.size() == 4) {
      for (int i = 0; i < 3; ++i) {
        options_.colour[i] = static_cast<std::uint8_t>(std::clamp(std::atoi(std::string(words[i + 1]).c_str()), 0, 255));
      }
    }
    if (verb == "control" && words.size() == 2) {
      options_.control = words[1] == "1";
      if (server_) server_->set_allow_control(options_.control);
    }
    if (verb == "name") {
      name_ = std::string(util::trim(line.substr(4)));
      if (server_) server_->set_name(name_);
    }
    if (verb == "stop" && server_) stop();
    if (verb == "start" && !server_) start();
    if (verb == "snapshot" && server_) emit(clients_line(server_->clients()));
    return true;
  }

  // What the App does each frame for its viewers, less the rendering.
  void tick(Clock::time_point now) {
    if (!server_) return;
    for (const remote::PresetRequest& preset : server_->take_presets()) {
      emit(fmt::format(R"({{"t":"preset","id":{},"name":{}}})", preset.client_id, json_string(preset.name)));
      project::Camera camera;
      camera.yaw = 0.4f;
      camera.pitch = 0.2f;
      server_->set_client_camera(preset.client_id, camera);
    }
    if (const auto deltas = server_->take_camera_deltas()) {
      emit(fmt::format(R"({{"t":"deltas","orbit":[{},{}],"pan":[{},{}],"zoom":{}}})", deltas->orbit_x,
                       deltas->orbit_y, deltas->pan_x, deltas->pan_y, deltas->zoom));
    }
    if (!paused_ && now >= next_frame_) {
      frames();
      next_frame_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options_.fps));
      if (next_frame_ < now) next_frame_ = now;  // a late tick is not made up
    }
    const std::vector<remote::RemoteClient> clients = server_->clients();
    const std::string line = clients_line(clients);
    if (line != last_clients_) {
      emit(line);
      last_clients_ = line;
    }
    if (options_.stats && now >= next_stats_) {
      emit(stats_line(clients));
      next_stats_ = now + std::chrono::seconds(1);
    }
  }

  bool running() const { return server_.has_value(); }
  void start_clock(Clock::time_point now) {
    next_frame_ = now;
    next_stats_ = now + std::chrono::seconds(1);
    paused_ = options_.paused;
  }

 private:
  // One picture for the mirror stream and one per due own view, painted as
  // the App's read-back would deliver them.
  // Returns how many were handed over.
  int frames() {
    if (!server_) return 0;
    int pictures = 0;
    if (const auto plan = server_->plan_mirror_stream(options_.main_width, options_.main_height)) {
      submit(remote::FrameTarget::mirror(), plan->width, plan->height, plan->quality);
      ++pictures;
    }
    for (const remote::FreeViewPlan& view : server_->plan_free_views()) {
      submit(remote::FrameTarget::of_client(view.client_id), view.width, view.height, view.quality);
      ++pictures;
    }
    return pictures;
  }

  void submit(remote::FrameTarget target, std::uint32_t width, std::uint32_t height, std::uint8_t quality) {
    server_->set_client_flag(target.client, true);
    remote::RemoteFrameJob job;
    job.target = target;
    job.width = width;
    job.height = height;
    job.quality = quality;
    job.captured_at = Clock::now();
    paint(job.pixels, width, height, options_.colour,
          options_.code ? std::optional<std::uint32_t>(wall_clock_code()) : std::nullopt);
    server_->set_client_flag(target.client, false);
    server_->submit_frame(std::move(job));
  }

  Options options_;
  std::optional<remote::RemoteServer> server_;
  std::string name_;
  std::string last_clients_;
  bool paused_ = false;
  Clock::time_point next_frame_{};
  Clock::time_point next_stats_{};
};

bool parse_size(std::string_view text, std::uint32_t& width, std::uint32_t& height) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  width = static_cast<std::uint32_t>(std::strtoul(std::string(text.substr(0, x)).c_str(), nullptr, 10));
  height = static_cast<std::uint32_t>(std::strtoul(std::string(text.substr(x + 1)).c_str(), nullptr, 10));
  return width >= 16 && height >= 16;
}

int serve(int argc, char** argv) {
  Options options;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      options.port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
    } else if (arg == "--key" && has_value) {
      options.key = argv[++i];
    } else if (arg == "--fps" && has_value) {
      options.fps = std::clamp(std::atof(argv[++i]), 1.0, 240.0);
    } else if (arg == "--colour" && has_value) {
      unsigned r = 0, g = 0, b = 0;
      if (std::sscanf(argv[++i], "%u,%u,%u", &r, &g, &b) != 3) return 2;
      options.colour[0] = static_cast<std::uint8_t>(std::min(r, 255u));
      options.colour[1] = static_cast<std::uint8_t>(std::min(g, 255u));
      options.colour[2] = static_cast<std::uint8_t>(std::min(b, 255u));
    } else if (arg == "--main" && has_value) {
      if (!parse_size(argv[++i], options.main_width, options.main_height)) return 2;
    } else if (arg == "--code") {
      options.code = true;
    } else if (arg == "--stats") {
      options.stats = true;
    } else if (arg == "--control") {
      options.control = true;
    } else if (arg == "--paused") {
      options.paused = true;
    } else {
      std::fprintf(stderr, "viewer_test_server: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);

  StandIn stand_in(options);
  if (!stand_in.start()) return 1;
  Commands commands;
  stand_in.start_clock(Clock::now());
  bool going = true;
  while (going && !g_signalled) {
    while (const auto line = commands.next()) {
      if (!stand_in.command(*line)) {
        going = false;
        break;
      }
    }
    if (!going) break;
    stand_in.tick(Clock::now());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (stand_in.running()) stand_in.stop();
  if (g_signalled) {
    // The reader may wait on input forever: leave without joining it.
    std::fflush(stdout);
    std::_Exit(0);
  }
  return 0;
}

int phrases() {
  std::string line = "[";
  for (std::size_t i = 0; i < remote::PAGE_PHRASES.size(); ++i) {
    if (i > 0) line += ',';
    line += json_string(remote::PAGE_PHRASES[i]);
  }
  emit(line + "]");
  return 0;
}

int page(std::string_view code, const char* table_path) {
  std::FILE* file = std::fopen(table_path, "rb");
  if (!file) {
    std::fprintf(stderr, "viewer_test_server: cannot open %s\n", table_path);
    return 1;
  }
  std::string json;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) json.append(buffer, got);
  std::fclose(file);
  const i18n::Table table = i18n::parse_table(json);
  const std::string text = remote::localize_page(remote::embedded_page(), code, [&](std::string_view phrase) {
    const auto found = table.find(phrase);
    return found == table.end() ? phrase : std::string_view(found->second);
  });
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "serve") return serve(argc, argv);
  if (what == "phrases") return phrases();
  if (what == "page" && argc == 4) return page(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: viewer_test_server serve [options] | phrases | page CODE TABLE.json\n"
               "(see the head of tests/web_server/viewer_test_server.cpp)\n");
  return 2;
}
