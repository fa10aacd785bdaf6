#include "people/textures.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <tbb/parallel_for.h>

#include "i18n/i18n.hpp"
#include "people/pack.hpp"
#include "picture/decode.hpp"
#include "picture/resize.hpp"
#include "platform/worker.hpp"
#include "util/log.hpp"

namespace tarnis::people {
namespace {

// The textures cell, set once and read without locking. Waiters sleep on the
// condition until the thread has published or found the pack failed.
// How long the program's end waits for the decoding to stop: one picture
// per thread of the task scheduler, a fraction of a second when idle.
constexpr std::chrono::milliseconds kExitWait{30'000};

std::atomic<const PeopleTextures*> g_textures{nullptr};
std::atomic<bool> g_started{false};
std::mutex g_done_mutex;
std::condition_variable g_done_cv;
bool g_done = false;

void mark_done() {
  {
    std::lock_guard lock(g_done_mutex);
    g_done = true;
  }
  g_done_cv.notify_all();
}

render::MipChain grey_chain(std::uint32_t side) {
  render::MipChain chain;
  for (std::uint32_t s = side;; s /= 2) {
    render::MipLevel level;
    level.side = s;
    level.rgba.resize(std::size_t{s} * s * 4);
    for (std::size_t i = 0; i < level.rgba.size(); i += 4) {
      level.rgba[i] = level.rgba[i + 1] = level.rgba[i + 2] = 128;
      level.rgba[i + 3] = 0;
    }
    chain.levels.push_back(std::move(level));
    if (s < 5) break;
  }
  return chain;
}

// The steps of picture::linear_to_srgb's table (a test compares the chains
// with ones made through that function).
constexpr std::size_t kSrgbSteps = 16384;

// sRGB bytes to linear light and back, as picture::srgb_to_linear and
// picture::linear_to_srgb give them, and alpha bytes to the weights the
// filter uses: read from local tables, since a call per texel costs more
// than the filtering.
struct Curves {
  std::array<float, 256> to_linear{};
  std::array<float, 256> alpha{};
  std::array<std::uint8_t, kSrgbSteps> to_srgb{};
  Curves() {
    constexpr float kEpsilon = 1.0f / (1 << 20) / (1 << 20);  // keeps the colour of clear texels
    for (int i = 0; i < 256; ++i) {
      to_linear[static_cast<std::size_t>(i)] = picture::srgb_to_linear(static_cast<std::uint8_t>(i));
      alpha[static_cast<std::size_t>(i)] = static_cast<float>(i) / 255.0f + kEpsilon;
    }
    // Step i holds what linear_to_srgb gives from i / kSrgbSteps up to the
    // next step: its table has this many steps.
    for (std::size_t i = 0; i < kSrgbSteps; ++i) {
      to_srgb[i] = picture::linear_to_srgb((static_cast<float>(i) + 0.5f) / static_cast<float>(kSrgbSteps));
    }
  }
  std::uint8_t srgb(float linear) const {
    const auto i = static_cast<long>(linear * static_cast<float>(kSrgbSteps));
    return to_srgb[static_cast<std::size_t>(std::clamp(i, 0L, static_cast<long>(kSrgbSteps) - 1))];
  }
};

const Curves& curves() {
  static const Curves c;
  return c;
}

constexpr std::array<float, 4> kTaps = {0.125f, 0.375f, 0.375f, 0.125f};

// One texel's four channels; the sums below add in tap order, channel by
// channel, which the compiler may do four channels at once.
struct Texel {
  float c[4];
};

inline Texel filtered(const Texel& a, const Texel& b, const Texel& d, const Texel& e) {
  Texel s;
  for (int c = 0; c < 4; ++c) {
    s.c[c] = 0.0f + kTaps[0] * a.c[c];
    s.c[c] += kTaps[1] * b.c[c];
    s.c[c] += kTaps[2] * d.c[c];
    s.c[c] += kTaps[3] * e.c[c];
  }
  return s;
}

// Halves a square level with the triangle filter picture::resize applies
// when it shrinks by two (taps 1/8, 3/8, 3/8, 1/8 at the clamped edge), in
// linear light with colours weighted by alpha: the same filter in one pass
// for the one ratio the chains need, which is most of the pictures' work.
void halve(const std::uint8_t* in_rgba, std::uint32_t in_side, render::MipLevel& out) {
  const int n = static_cast<int>(in_side), h = n / 2;
  const Curves& k = curves();
  // Four input rows at a time, filtered across into premultiplied linear
  // light: small buffers kept by the thread, since fresh large ones cost
  // more in page faults than the filtering itself.
  thread_local std::vector<Texel> row;
  thread_local std::array<std::vector<Texel>, 4> across;
  thread_local std::vector<Texel> down;
  row.resize(static_cast<std::size_t>(n));
  for (auto& a : across) a.resize(static_cast<std::size_t>(h));
  down.resize(static_cast<std::size_t>(h));
  const auto filter_row = [&](int y, std::vector<Texel>& dst) {
    const std::uint8_t* src = in_rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(n) * 4;
    for (int x = 0; x < n; ++x) {
      const std::uint8_t* p = src + 4 * x;
      const float a = k.alpha[p[3]];
      row[static_cast<std::size_t>(x)] = {{k.to_linear[p[0]] * a, k.to_linear[p[1]] * a, k.to_linear[p[2]] * a, a}};
    }
    // Output texel x takes input texels 2x-1 .. 2x+2, clamped at the edges.
    const auto at = [&](int x) -> const Texel& { return row[static_cast<std::size_t>(std::clamp(x, 0, n - 1))]; };
    const int last = h - 1;
    for (int x : {0, last}) dst[static_cast<std::size_t>(x)] = filtered(at(2 * x - 1), at(2 * x), at(2 * x + 1), at(2 * x + 2));
    const Texel* r = row.data();
    Texel* d = dst.data();
    for (int x = 1; x < last; ++x) d[x] = filtered(r[2 * x - 1], r[2 * x], r[2 * x + 1], r[2 * x + 2]);
  };
  out.side = static_cast<std::uint32_t>(h);
  out.rgba.resize(static_cast<std::size_t>(h) * static_cast<std::size_t>(h) * 4);
  for (int y = 0; y < h; ++y) {
    // Output row y takes input rows 2y-1 .. 2y+2; the first two are the
    // last two of row y-1.
    if (y == 0) {
      for (int i = 0; i < 4; ++i) filter_row(std::clamp(2 * y - 1 + i, 0, n - 1), across[static_cast<std::size_t>(i)]);
    } else {
      std::swap(across[0], across[2]);
      std::swap(across[1], across[3]);
      filter_row(std::min(2 * y + 1, n - 1), across[2]);
      filter_row(std::min(2 * y + 2, n - 1), across[3]);
    }
    // Down, then back to straight sRGB bytes.
    for (int x = 0; x < h; ++x) {
      const auto i = static_cast<std::size_t>(x);
      down[i] = filtered(across[0][i], across[1][i], across[2][i], across[3][i]);
    }
    std::uint8_t* dst = &out.rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(h) * 4];
    for (int x = 0; x < h; ++x) {
      const Texel& s = down[static_cast<std::size_t>(x)];
      const float inv = s.c[3] > 0.0f ? 1.0f / s.c[3] : 0.0f;
      dst[4 * x] = k.srgb(s.c[0] * inv);
      dst[4 * x + 1] = k.srgb(s.c[1] * inv);
      dst[4 * x + 2] = k.srgb(s.c[2] * inv);
      // Rounded half away from zero as lround does: the sum is positive and
      // at most about 1, so adding a half in double is exact.
      dst[4 * x + 3] = static_cast<std::uint8_t>(std::min(static_cast<long>(static_cast<double>(s.c[3] * 255.0f) + 0.5), 255L));
    }
  }
}

void publish(const PeopleTextures* made) {
  const PeopleTextures* expected = nullptr;
  if (!g_textures.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    delete made;  // someone published first
  }
}

}  // namespace

render::MipChain decode_picture(std::span<const std::uint8_t> bytes, std::uint32_t side) {
  if (side == 0) return grey_chain(1);
  // The size is checked before anything is decoded, so a huge picture never is.
  auto decoded = picture::decode(bytes, picture::kAllFormats,
                                 picture::Limits{kMaxPictureSide, std::uint64_t{kMaxPictureSide} * kMaxPictureSide});
  if (!decoded) return grey_chain(side);
  const std::uint32_t w = decoded->width;
  const std::uint32_t h = decoded->height;
  render::MipChain chain;
  render::MipLevel first;
  first.side = side;
  if (w == side && h == side) {
    first.rgba = std::move(decoded->rgba);
  } else if (w == h && w == 2 * side) {
    halve(decoded->rgba.data(), w, first);
  } else {
    first.rgba = picture::resize(decoded->rgba, w, h, side, side, picture::Light::kSrgbAlpha);
  }
  chain.levels.push_back(std::move(first));
  while (chain.levels.back().side >= 5) {
    render::MipLevel next;
    halve(chain.levels.back().rgba.data(), chain.levels.back().side, next);
    chain.levels.push_back(std::move(next));
  }
  return chain;
}

const PeopleTextures* textures() { return g_textures.load(std::memory_order_acquire); }

namespace {

// The pictures of the pack, decoded until `stop` is set; a stopped run
// publishes nothing.
void decode_pack(const std::atomic<bool>& stop) {
  const PeoplePack* p = pack();
  if (p == nullptr) {
    mark_done();
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::size_t n = p->persons.size();
  auto made = std::make_unique<PeopleTextures>();
  made->body_head.resize(2 * n);
  made->hair.resize(n);
  // One job per picture; each writes only its own slot, in pack order.
  tbb::parallel_for(std::size_t{0}, 3 * n, [&](std::size_t job) {
    if (stop.load(std::memory_order_relaxed)) return;
    const PackPerson& person = p->persons[job % n];
    switch (job / n) {
      case 0: made->body_head[2 * (job % n)] = decode_picture(person.body, kColourSide); break;
      case 1: made->body_head[2 * (job % n) + 1] = decode_picture(person.head, kColourSide); break;
      default: made->hair[job % n] = decode_picture(person.hair, kHairSide); break;
    }
  });
  if (stop.load()) {
    mark_done();
    return;
  }
  publish(made.release());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  util::logger("tarnis::people")->info("{}: {} ({} ms)", i18n::tr("người thật có sẵn"), n, ms);
  mark_done();
}

}  // namespace

void start_thread() {
  if (g_started.exchange(true)) return;
  // The pack, the log and the texts are made before the thread's owner, so
  // that they are destroyed after it at the program's end: statics go in the
  // reverse order of their making.
  (void)pack();
  (void)util::logger("tarnis::people");
  (void)i18n::tr("người thật có sẵn");
  // Its owner: stopped (decoding ends between pictures) and joined with the
  // program's statics. The join waits for the pictures in hand however long
  // a loaded machine takes over them: a thread left running would go on
  // reading the pack, and the task scheduler would be torn down under it,
  // as the exit destroys them next.
  struct Owner {
    platform::Worker worker;
    ~Owner() { worker.finish(kExitWait); }
  };
  static Owner owner{[] {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    return platform::Worker("people", stop, [stop] { decode_pack(*stop); });
  }()};
}

const PeopleTextures* await_textures() {
  start_thread();
  std::unique_lock lock(g_done_mutex);
  g_done_cv.wait(lock, [] { return g_done; });
  return textures();
}

std::optional<render::PeopleUpload> upload_view() {
  const PeoplePack* p = pack();
  if (p == nullptr) return std::nullopt;
  const PeopleTextures* t = textures();
  if (t == nullptr) {
    start_thread();
    return std::nullopt;
  }
  render::PeopleUpload up;
  up.avatars.reserve(p->persons.size());
  for (const PackPerson& person : p->persons) {
    render::PeopleAvatarUpload avatar;
    avatar.parts = static_cast<std::uint32_t>(std::min(person.meshes.size(), avatar.vertices.size()));
    for (std::size_t i = 0; i < avatar.parts; ++i) {
      avatar.vertices[i] = person.meshes[i].vertices;
      avatar.indices[i] = person.meshes[i].indices;
    }
    up.avatars.push_back(avatar);
  }
  up.colour = t->body_head;
  up.hair = t->hair;
  return up;
}

}  // namespace tarnis::people
