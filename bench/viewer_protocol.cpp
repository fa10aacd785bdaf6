// The phone viewer's costs: one "jpeg-" thread against tjbench on the same
// picture and settings, the delay from storing a frame to a viewer holding
// it with eight sessions at 30 frames per second on loopback, and what ten
// idle sessions cost in CPU.
//
//   viewer_protocol [--jpeg PATH]   (PATH: where to write the 720p JPEG made)
//
// Run it on 8 cores under `taskset -c 0,1`, as the targets are stated.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "bench_util.hpp"
#include "platform/process.hpp"
#include "platform/thread.hpp"
#include "remote/frame_queue.hpp"
#include "remote/jpeg_encoder.hpp"
#include "remote/messages.hpp"
#include "remote/planning.hpp"
#include "remote/session.hpp"
#include "remote/ws_connection.hpp"
#include "support/temp_dir.hpp"

#ifdef __linux__
#include <unistd.h>
#endif

namespace tarnis {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace remote;

// A stage as the renderer draws it: a dark room with a floor gradient, two
// LED walls with content, soft beams and a little dither noise.
std::vector<std::uint8_t> stage_picture(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{4} * w * h);
  std::mt19937 rng(3);
  const float cx[3] = {0.3f, 0.5f, 0.7f};
  for (std::uint32_t y = 0; y < h; ++y) {
    const float v = static_cast<float>(y) / static_cast<float>(h);
    for (std::uint32_t x = 0; x < w; ++x) {
      const float u = static_cast<float>(x) / static_cast<float>(w);
      float r = 8 + 30 * v, g = 6 + 20 * v, b = 18 + 40 * v;
      for (int i = 0; i < 3; ++i) {  // beams: soft cones from the top
        const float spread = 0.02f + 0.12f * v;
        const float d = (u - cx[i] - 0.05f * (v - 0.5f) * static_cast<float>(i - 1)) / spread;
        const float beam = 90.0f * std::exp(-d * d) * (1.0f - 0.5f * v);
        r += beam * (i == 0 ? 1.0f : 0.5f);
        g += beam * (i == 1 ? 1.0f : 0.4f);
        b += beam * (i == 2 ? 1.0f : 0.6f);
      }
      const bool wall1 = u > 0.08f && u < 0.28f && v > 0.15f && v < 0.45f;
      const bool wall2 = u > 0.62f && u < 0.92f && v > 0.1f && v < 0.5f;
      if (wall1) {  // stripes
        const bool on = static_cast<int>(u * 90) % 3 == 0;
        r = on ? 240 : 40;
        g = on ? 60 : 20;
        b = on ? 200 : 90;
      } else if (wall2) {  // a colour wheel of large rings
        const float dx = u - 0.77f, dy = (v - 0.3f) * 0.56f;
        const float ring = std::sin(std::sqrt(dx * dx + dy * dy) * 120.0f);
        r = 128 + 120 * ring;
        g = 128 + 120 * std::sin(dx * 40.0f);
        b = 128 - 120 * ring;
      }
      const float n = static_cast<float>(rng() % 5) - 2.0f;
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::clamp(r + n, 0.0f, 255.0f));
      p[1] = static_cast<std::uint8_t>(std::clamp(g + n, 0.0f, 255.0f));
      p[2] = static_cast<std::uint8_t>(std::clamp(b + n, 0.0f, 255.0f));
      p[3] = 255;
    }
  }
  return px;
}

void write_ppm(const fs::path& file, const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (std::size_t i = 0; i < rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
}

std::optional<fs::path> on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / program;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

// tjbench's compression time per picture in ms, from its "Comp Perf"
// (megapixels per second); nothing when it could not run.
std::optional<double> tjbench_ms(const fs::path& ppm, int quality, std::uint32_t w, std::uint32_t h) {
  const auto exe = on_path("tjbench");
  if (!exe) return std::nullopt;
  platform::SpawnOptions options;
  options.out = platform::Stream::Pipe;
  auto child = platform::spawn({exe->string(), ppm.string(), std::to_string(quality), "-rgbx", "-subsamp", "420",
                                "-componly", "-nowrite", "-quiet", "-benchtime", "3", "-warmup", "0.5"},
                               options);
  if (!child) return std::nullopt;
  std::string out;
  std::uint8_t chunk[4096];
  while (auto got = child->read(platform::PipeEnd::Out, chunk)) {
    if (*got == 0) break;
    out.append(reinterpret_cast<const char*>(chunk), *got);
  }
  (void)child->wait();
  // The result row: RGBX (TD) 4:2:0 <q> <w> <h> <comp perf> <ratio> N/A
  std::stringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("RGBX", 0) != 0) continue;
    std::stringstream words(line);
    std::string word;
    std::vector<std::string> fields;
    while (words >> word) fields.push_back(word);
    if (fields.size() < 7) continue;
    const double mpix = std::atof(fields[6].c_str());
    if (mpix > 0) return 1000.0 * (static_cast<double>(w) * h / 1e6) / mpix;
  }
  return std::nullopt;
}

// One encoder thread, one job at a time: median ms from handing a job over
// to its frame being stored (the wake-up included). The pixels are copied
// before the clock starts: that copy is the UI thread's work.
double encoder_ms(const std::vector<std::uint8_t>& pixels, std::uint32_t w, std::uint32_t h, std::uint8_t quality,
                  FramePtr* last) {
  RemoteShared shared;
  shared.clients.emplace(1, RemoteClient::registered(1, "127.0.0.1", "", Clock::now()));
  FrameQueue queue;
  std::atomic<bool> stop{false};
  std::thread encoder([&] { jpeg_encoder_loop(queue, shared, stop); });
  std::vector<double> times;
  const Clock::time_point until = Clock::now() + 3s;
  for (int i = 0; i < 2000 && (i < 20 || Clock::now() < until); ++i) {
    RemoteFrameJob job;
    job.target = FrameTarget::mirror();
    job.pixels = pixels;
    job.width = w;
    job.height = h;
    job.quality = quality;
    job.captured_at = Clock::now();
    shared.mirror_pending = true;
    const Clock::time_point t0 = Clock::now();
    queue.push(std::move(job));
    while (shared.mirror_pending.load()) std::this_thread::yield();
    if (i >= 5) times.push_back(bench::ms_since(t0));  // after a warm-up
  }
  stop = true;
  queue.close();
  encoder.join();
  std::lock_guard lock(shared.clients_mutex);
  *last = shared.clients.at(1).frame;
  return bench::median(times);
}

// A page's side of a session: hello, then every binary frame is noted with
// the time it came and acknowledged at once.
struct Viewer {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  std::vector<std::pair<std::uint32_t, Clock::time_point>> received;
  std::thread thread;

  void run() {
    ws.text(true);
    beast::error_code ec;
    ws.write(asio::buffer(std::string(R"({"t":"hello","mode":"mirror","q":"auto","w":1280,"h":720})")), ec);
    beast::flat_buffer buffer;
    while (!ec) {
      ws.read(buffer, ec);
      if (ec) break;
      if (ws.got_binary() && buffer.size() >= kFrameHeaderSize) {
        const Clock::time_point now = Clock::now();
        std::uint32_t seq = 0;
        std::memcpy(&seq, static_cast<const std::uint8_t*>(buffer.data().data()) + 4, 4);
        received.emplace_back(seq, now);
        ws.text(true);
        ws.write(asio::buffer("{\"t\":\"ack\",\"seq\":" + std::to_string(seq) + "}"), ec);
      }
      buffer.consume(buffer.size());
    }
  }
};

// `count` viewers, each on its own session thread ("remote-conn").
struct Sessions {
  RemoteShared shared;
  std::atomic<bool> stop{false};
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::vector<std::unique_ptr<Viewer>> viewers;
  std::vector<std::jthread> servers;

  explicit Sessions(int count) {
    for (int i = 0; i < count; ++i) {
      auto viewer = std::make_unique<Viewer>();
      viewer->ws.next_layer().connect(acceptor.local_endpoint());
      tcp::socket accepted = acceptor.accept();
      const WsConnection::NativeSocket fd = accepted.release();
      servers.push_back(platform::spawn_named("remote-conn", [this, fd] {
        auto conn = WsConnection::accept(fd, 2s);
        if (!conn) return;
        (void)run_session(**conn, "127.0.0.1", "bench", shared, stop);
      }));
      viewer->ws.handshake("127.0.0.1", "/ws");
      Viewer* v = viewer.get();
      viewer->thread = std::thread([v] { v->run(); });
      viewers.push_back(std::move(viewer));
    }
    for (int i = 0; i < 1000; ++i) {  // every session registered
      {
        std::lock_guard lock(shared.clients_mutex);
        if (shared.clients.size() == static_cast<std::size_t>(count)) break;
      }
      std::this_thread::sleep_for(1ms);
    }
  }

  ~Sessions() { finish(); }

  // Ends every session; each closes its connection, which ends its viewer.
  void finish() {
    stop = true;
    servers.clear();  // joins
    for (auto& v : viewers) {
      if (v->thread.joinable()) v->thread.join();
    }
  }
};

#ifdef __linux__
// CPU seconds of this process's threads named `name`, from /proc.
double thread_cpu_seconds(const std::string& name) {
  double ticks = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string own;
    std::getline(comm, own);
    if (own != name) continue;
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::stringstream rest(line.substr(close + 2));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field) fields.push_back(field);
    if (fields.size() > 12) ticks += std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}
#endif

// The floor of a session's pass: `count` threads named "idle-floor" that
// each wait `wait` at a time for `length`, doing nothing else. Returns how
// late their waits ended (ms, sorted); their CPU time is read while they run.
std::vector<double> floor_waits(int count, std::chrono::milliseconds length, double* cpu_share,
                                std::chrono::milliseconds wait = 4ms) {
  std::vector<std::vector<double>> late(static_cast<std::size_t>(count));
  std::atomic<bool> go{false};
  std::vector<std::jthread> threads;
  for (int i = 0; i < count; ++i) {
    threads.push_back(platform::spawn_named("idle-floor", [&, i] {
      while (!go.load()) std::this_thread::sleep_for(1ms);
      const Clock::time_point until = Clock::now() + length;
      while (Clock::now() < until) {
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(wait);
        late[static_cast<std::size_t>(i)].push_back(bench::ms_since(t0) - static_cast<double>(wait.count()));
      }
    }));
  }
  std::this_thread::sleep_for(50ms);
#ifdef __linux__
  const double cpu0 = thread_cpu_seconds("idle-floor");
#endif
  const Clock::time_point t0 = Clock::now();
  go = true;
  std::this_thread::sleep_for(length - 100ms);
#ifdef __linux__
  *cpu_share = 100.0 * (thread_cpu_seconds("idle-floor") - cpu0) /
               std::chrono::duration<double>(Clock::now() - t0).count();
#else
  *cpu_share = 0;
#endif
  threads.clear();
  std::vector<double> all;
  for (const auto& l : late) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  return all;
}

double percentile(const std::vector<double>& sorted, double p) {
  return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
}

}  // namespace
}  // namespace tarnis

int main(int argc, char** argv) {
  using namespace tarnis;
  std::optional<fs::path> jpeg_out;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--jpeg") jpeg_out = argv[i + 1];
  }
  test::TempDir dir("tarnis-viewer-bench");

  // One "jpeg-" thread against tjbench.
  struct Size {
    std::uint32_t w, h;
    std::uint8_t quality;
  };
  double fps_720 = 0;
  for (const Size s : {Size{1280, 720, 74}, Size{1920, 1080, 82}}) {
    const std::vector<std::uint8_t> pixels = stage_picture(s.w, s.h);
    FramePtr frame;
    const double ours = encoder_ms(pixels, s.w, s.h, s.quality, &frame);
    const fs::path ppm = dir / "stage.ppm";
    write_ppm(ppm, pixels, s.w, s.h);
    const std::optional<double> theirs = tjbench_ms(ppm, s.quality, s.w, s.h);
    if (s.w == 1280) {
      fps_720 = 1000.0 / ours;
      if (jpeg_out && frame) {
        std::ofstream out(*jpeg_out, std::ios::binary);
        out.write(reinterpret_cast<const char*>(frame->bytes.data()) + kFrameHeaderSize,
                  static_cast<std::streamsize>(frame->bytes.size() - kFrameHeaderSize));
      }
    }
    if (!theirs) {
      std::printf("target jpeg thread %ux%u q%d: %.2f ms (1.15x tjbench's: tjbench did not run) missed\n", s.w, s.h,
                  s.quality, ours);
      continue;
    }
    std::printf("target jpeg thread %ux%u q%d: %.2f ms (1.15x tjbench's %.2f ms = %.2f ms) %s  [%zu KiB]\n", s.w,
                s.h, s.quality, ours, *theirs, 1.15 * *theirs, bench::verdict(ours <= 1.15 * *theirs),
                frame ? frame->bytes.size() / 1024 : 0);
  }
  std::printf("target jpeg thread 1280x720 rate: %.0f fps (150 fps) %s\n", fps_720, bench::verdict(fps_720 >= 150));

  // Eight sessions receiving 720p frames at 30 per second.
  {
    const std::vector<std::uint8_t> pixels = stage_picture(1280, 720);
    FramePtr encoded;
    encoder_ms(pixels, 1280, 720, 74, &encoded);
    Sessions sessions(8);
    std::map<std::uint32_t, Clock::time_point> stored_at;
    const Clock::time_point start = Clock::now();
    std::uint64_t seq = 0;
    for (int tick = 0; tick < 30 * 6; ++tick) {
      std::this_thread::sleep_until(start + tick * std::chrono::microseconds(33333));
      auto frame = std::make_shared<RemoteFrame>(*encoded);
      frame->seq = ++seq;
      const auto header = frame_header(seq, 1280, 720);
      std::memcpy(frame->bytes.data(), header.data(), header.size());
      const Clock::time_point now = Clock::now();
      frame->captured_at = now;
      std::lock_guard lock(sessions.shared.clients_mutex);
      for (auto& [id, client] : sessions.shared.clients) store_client_frame(sessions.shared, client, frame);
      stored_at[static_cast<std::uint32_t>(seq)] = now;
    }
    std::this_thread::sleep_for(200ms);
    sessions.finish();
    std::vector<double> delays;
    std::size_t expected = 0;
    for (const auto& v : sessions.viewers) {
      expected += stored_at.size();
      for (const auto& [s, at] : v->received) {
        const auto it = stored_at.find(s);
        if (it != stored_at.end()) delays.push_back(std::chrono::duration<double, std::milli>(at - it->second).count());
      }
    }
    std::sort(delays.begin(), delays.end());
    double unused = 0;
    const std::vector<double> late = floor_waits(8, 3s, &unused);
    std::printf("target frame store to viewer p99, 8 sessions, 720p at 30 fps: %.2f ms (6 ms) %s  "
                "[p50 %.2f ms, max %.2f ms, %zu of %zu frames arrived; floor: 8 threads' 4 ms waits end "
                "%.2f ms late at p99]\n",
                percentile(delays, 0.99), bench::verdict(!delays.empty() && percentile(delays, 0.99) < 6.0),
                percentile(delays, 0.5), delays.empty() ? 0.0 : delays.back(), delays.size(), expected,
                percentile(late, 0.99));
  }

  // Ten idle sessions.
#ifdef __linux__
  {
    Sessions sessions(10);
    std::this_thread::sleep_for(500ms);
    const double cpu0 = thread_cpu_seconds("remote-conn");
    const Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(5s);
    const double cpu = thread_cpu_seconds("remote-conn") - cpu0;
    const double share = 100.0 * cpu / std::chrono::duration<double>(Clock::now() - t0).count();
    // An idle session wakes only to look at the stop flag, every read pass.
    const std::chrono::milliseconds pass = SessionTiming{}.read_pass;
    double floor_share = 0;
    floor_waits(10, 5s, &floor_share, pass);
    std::printf("target ten idle sessions: %.2f %% of one core (2 %%) %s  [floor: ten threads waiting %lld ms at a "
                "time: %.2f %%]\n",
                share, bench::verdict(share < 2.0), static_cast<long long>(pass.count()), floor_share);
  }
#endif
  return 0;
}
