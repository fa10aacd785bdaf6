/*
 * Checks the way from a shared table of viewers to the pictures stored for them. Planning reads
 * each viewer's mode, quality, camera and load and decides which sizes and JPEG qualities to
 * produce. Jobs then pass through a queue that keeps one job per target to encoder threads, which
 * write the finished frame back into the table and clear the target's pending flag. That flag must
 * be set before the job is pushed, and the table's client map is shared with the encoders under
 * clients_mutex.
 */
#include "remote/planning.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "remote/frame_queue.hpp"
#include "remote/jpeg_encoder.hpp"
#include "remote/messages.hpp"

namespace tarnis::remote {
namespace {

using namespace std::chrono_literals;

// A fixed base for capture times: tests add offsets to it, so the order of pictures does not
// depend on the running clock.
const TimePoint kT0 = TimePoint{} + std::chrono::hours(1);

// A table with viewers registered as a session does it.
struct Table {
  RemoteShared shared;

  // Returns a reference into the client map so that a test can go on changing the viewer. Some
  // tests add further viewers while holding one, so the map must keep its elements in place. No
  // lock is taken here: add viewers before encoder threads start.
  RemoteClient& add(RemoteMode mode, RemoteQuality quality = RemoteQuality::Auto) {
    const std::uint64_t id = shared.next_id.fetch_add(1);
    RemoteClient client = RemoteClient::registered(id, "127.0.0.1", "", kT0);
    client.mode = mode;
    client.quality = quality;
    return shared.clients.insert_or_assign(id, std::move(client)).first->second;
  }
};

// Builds a picture with four bytes per pixel. A nonzero bytes_short makes the buffer disagree with
// the stated size: 100x100 with 1 byte short holds 39,999 bytes.
RemoteFrameJob job(FrameTarget target, std::uint32_t w, std::uint32_t h, TimePoint captured_at,
                   std::size_t bytes_short = 0) {
  RemoteFrameJob j;
  j.target = target;
  j.width = w;
  j.height = h;
  j.pixels.assign(std::size_t{4} * w * h - bytes_short, 0x80);
  j.captured_at = captured_at;
  return j;
}

TEST(remote_planning, StreamSizes) {
  struct Case {
    std::uint32_t w, h, long_edge;
    StreamSize expected;
  };
  // The long edge is limited but never enlarged, and both sides are rounded down to even numbers
  // of at least 2. For 1170x2532 at 1280, the width is 1170 * 1280 / 2532 = 591.4, which gives
  // 590; 1001x501 already fits and only becomes 1000x500.
  const Case cases[] = {
      {1920, 1080, 854, {854, 480}},   {1920, 1080, 1280, {1280, 720}}, {2560, 1440, 1920, {1920, 1080}},
      {1001, 501, 1920, {1000, 500}},  {1, 1, 854, {2, 2}},             {1170, 2532, 1280, {590, 1280}},
      {1170, 2532, 854, {394, 854}},   {0, 5000, 854, {2, 854}},        {800, 600, 1920, {800, 600}},
      {4294967295u, 3, 1920, {1920, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stream_size(c.w, c.h, c.long_edge), c.expected) << c.w << "x" << c.h << " @" << c.long_edge;
  }
}

TEST(remote_planning, MirrorPlanFollowsReadyViewers) {
  Table t;
  EXPECT_FALSE(plan_mirror_stream(t.shared, 1920, 1080));  // nobody there
  t.add(RemoteMode::Free, RemoteQuality::Hd).has_camera = true;
  EXPECT_FALSE(plan_mirror_stream(t.shared, 1920, 1080));  // only Free viewers

  t.add(RemoteMode::Mirror);
  EXPECT_EQ(plan_mirror_stream(t.shared, 1920, 1080), (MirrorPlan{1280, 720, 74}));

  t.add(RemoteMode::Mirror, RemoteQuality::Low);
  RemoteClient& hd = t.add(RemoteMode::Control, RemoteQuality::Hd);
  // One stream serves the Mirror and Control viewers together, so the most demanding one sets it:
  // Hd asks for a long edge of 1920 although Auto and Low viewers would take less.
  EXPECT_EQ(plan_mirror_stream(t.shared, 2560, 1440), (MirrorPlan{1920, 1080, 82}));

  // A stalled viewer does not count; the stream drops to what the rest need.
  hd.in_flight = hd.in_flight_limit();
  EXPECT_EQ(plan_mirror_stream(t.shared, 2560, 1440), (MirrorPlan{1280, 720, 74}));

  // A picture still pending holds back the next plan even though viewers are ready.
  set_client_flag(t.shared, FrameTarget::mirror(), true);
  EXPECT_FALSE(plan_mirror_stream(t.shared, 2560, 1440));
  set_client_flag(t.shared, FrameTarget::mirror(), false);
  EXPECT_TRUE(plan_mirror_stream(t.shared, 2560, 1440));
}

TEST(remote_planning, FreeViewsNeedACameraAndNoPendingRender) {
  Table t;
  RemoteClient& phone = t.add(RemoteMode::Free);
  phone.req_width = 1170;
  phone.req_height = 2532;
  t.add(RemoteMode::Mirror);

  // The size is known but the camera is not, so there is nothing to render yet.
  EXPECT_TRUE(plan_free_views(t.shared).empty());
  // Until it has a camera, every call asks for the main view for it.
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(take_presets(t.shared), (std::vector<PresetRequest>{{phone.id, "main"}}));
  }
  project::Camera camera;
  camera.yaw = 0.5f;
  set_client_camera(t.shared, phone.id, camera);
  set_client_camera(t.shared, 999, camera);  // gone: nothing happens
  EXPECT_TRUE(take_presets(t.shared).empty());

  auto plans = plan_free_views(t.shared);
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].client_id, phone.id);
  EXPECT_EQ(plans[0].camera.yaw, 0.5f);
  // The size comes from the viewer's own request of 1170x2532, limited to the long edge of its
  // quality: 1280 for Auto, and 854 for Low below.
  EXPECT_EQ((StreamSize{plans[0].width, plans[0].height}), (StreamSize{590, 1280}));
  EXPECT_EQ(plans[0].quality, 74);

  phone.quality = RemoteQuality::Low;
  plans = plan_free_views(t.shared);
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ((StreamSize{plans[0].width, plans[0].height}), (StreamSize{394, 854}));
  EXPECT_EQ(plans[0].quality, 62);

  set_client_flag(t.shared, FrameTarget::of_client(phone.id), true);
  EXPECT_TRUE(plan_free_views(t.shared).empty());
  set_client_flag(t.shared, FrameTarget::of_client(phone.id), false);
  // The pending flag is clear again here, so the full in-flight count alone must hold the view
  // back.
  phone.in_flight = phone.in_flight_limit();
  EXPECT_TRUE(plan_free_views(t.shared).empty());
}

// A second preset from the same viewer overwrites the first while it waits, and taking the list
// empties it.
TEST(remote_planning, PresetsAreTakenOnceAndTheLastWins) {
  Table t;
  const std::uint64_t id = t.add(RemoteMode::Mirror).id;
  handle_text(R"({"t":"preset","name":"foh"})", t.shared, id, kT0);
  handle_text(R"({"t":"preset","name":"back"})", t.shared, id, kT0);
  EXPECT_EQ(take_presets(t.shared), (std::vector<PresetRequest>{{id, "back"}}));
  EXPECT_TRUE(take_presets(t.shared).empty());
}

TEST(remote_planning, CameraDeltasAreTakenAndReset) {
  Table t;
  t.shared.allow_control = true;
  const std::uint64_t id = t.add(RemoteMode::Control).id;
  EXPECT_FALSE(take_camera_deltas(t.shared));
  // Repeated messages are combined until they are taken: orbit steps add up, 0.1 + 0.1 = 0.2,
  // while zoom factors multiply, 0.5 * 0.5 = 0.25.
  for (int i = 0; i < 2; ++i) handle_text(R"({"t":"cam","orbit":[0.1,0],"zoom":0.5})", t.shared, id, kT0);
  const auto deltas = take_camera_deltas(t.shared);
  ASSERT_TRUE(deltas);
  EXPECT_FLOAT_EQ(deltas->orbit_x, 0.2f);
  EXPECT_EQ(deltas->orbit_y, 0.0f);
  EXPECT_EQ(deltas->pan_x, 0.0f);
  EXPECT_EQ(deltas->pan_y, 0.0f);
  EXPECT_FLOAT_EQ(deltas->zoom, 0.25f);
  EXPECT_FALSE(take_camera_deltas(t.shared));
}

TEST(remote_planning, DisplayNameIsStoredAsValidUtf8) {
  RemoteShared shared;
  EXPECT_EQ(shared.name(), "Velmora Stage");
  // The first \xe1 opens a three-byte sequence but is followed by a plain "n", so it becomes
  // U+FFFD, the bytes ef bf bd. The later e1 ba a5 is complete and stays.
  set_display_name(shared, "S\xe1n kh\xe1\xba\xa5u.skp");
  EXPECT_EQ(shared.name(), "S\xef\xbf\xbdn kh\xe1\xba\xa5u.skp");
  set_allow_control(shared, true);
  EXPECT_TRUE(shared.allow_control.load());
}

TEST(remote_planning_queue, NewestJobPerTargetWinsInItsPlace) {
  FrameQueue queue;
  ASSERT_TRUE(queue.push(job(FrameTarget::mirror(), 2, 2, kT0)));
  ASSERT_TRUE(queue.push(job(FrameTarget::of_client(7), 2, 2, kT0)));
  // Replaces the waiting 2x2 mirror job without moving to the back, so the mirror still comes out
  // ahead of client 7, now 4 wide.
  ASSERT_TRUE(queue.push(job(FrameTarget::mirror(), 4, 4, kT0 + 1ms)));
  EXPECT_EQ(queue.size(), 2u);
  auto first = queue.pop_for(0ms);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->target.is_mirror());
  EXPECT_EQ(first->width, 4u);
  auto second = queue.pop_for(0ms);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->target, FrameTarget::of_client(7));
  // An empty result can also mean that the time ran out; closed() tells the two apart.
  EXPECT_FALSE(queue.pop_for(1ms));
  EXPECT_FALSE(queue.closed());
}

TEST(remote_planning_queue, CloseWakesEveryEncoderAndRefusesJobs) {
  FrameQueue queue;
  queue.push(job(FrameTarget::mirror(), 2, 2, kT0));
  queue.pop_for(0ms);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      // The 10 s timeout lies far beyond the 1 s limit checked below, so a quick return can only
      // come from close().
      if (!queue.pop_for(10s)) ++woken;
    });
  }
  // Gives the threads time to start waiting. One that is late finds the queue already closed and
  // must return promptly too.
  std::this_thread::sleep_for(20ms);
  const auto start = std::chrono::steady_clock::now();
  queue.close();
  for (auto& w : waiters) w.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(woken.load(), 3);
  EXPECT_TRUE(queue.closed());
  EXPECT_FALSE(queue.push(job(FrameTarget::mirror(), 2, 2, kT0)));
}

// Encoder threads over a table; stopped and joined when the test ends.
struct Encoders {
  Table& table;
  FrameQueue queue;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;

  // The threads keep a pointer to this object, so it must stay where it was built. They start in
  // the constructor's body, when the queue and the stop flag already exist.
  Encoders(Table& t, int count) : table(t) {
    for (int i = 0; i < count; ++i) threads.emplace_back([this] { jpeg_encoder_loop(queue, table.shared, stop); });
  }
  // Destroying a std::thread that is still joinable ends the program, and the threads use the
  // members and the table until they are joined.
  ~Encoders() { finish(); }
  // Ends the threads once their jobs at hand are stored.
  void finish() {
    // Closing the queue wakes threads waiting in it, so the joins need not sit out a timeout. A
    // test may call finish() before the destructor does; the joinable() check lets the second call
    // pass.
    stop = true;
    queue.close();
    for (auto& th : threads) {
      if (th.joinable()) th.join();
    }
  }

  // Submits a job as the App side does (flag set, then the picture) and
  // waits until an encoder has handled it (the flag is cleared after the
  // frame is stored).
  bool submit_and_wait(RemoteFrameJob j) {
    // Copied first because the job is moved into the queue below. Setting the flag after the push
    // could let a fast encoder clear it too early, and it would then stay set.
    const FrameTarget target = j.target;
    set_client_flag(table.shared, target, true);
    queue.push(std::move(j));
    // Gives up after 2000 waits of 1 ms, so a flag that is never cleared fails the test instead of
    // hanging it.
    for (int i = 0; i < 2000; ++i) {
      if (!pending(target)) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  // The mirror has one atomic flag for its shared picture, while a Free view's flag lies in the
  // client and needs the lock. A client that is not in the table counts as not pending, so for id
  // 4242 submit_and_wait returns without waiting.
  bool pending(FrameTarget target) {
    if (target.is_mirror()) return table.shared.mirror_pending.load();
    std::lock_guard lock(table.shared.clients_mutex);
    const auto it = table.shared.clients.find(*target.client);
    return it != table.shared.clients.end() && it->second.render_pending;
  }

  // Copies the pointer under the lock, so the caller can use it afterwards and compare frames by
  // identity. The id must be in the table, since at() throws otherwise.
  FramePtr frame_of(std::uint64_t id) {
    std::lock_guard lock(table.shared.clients_mutex);
    return table.shared.clients.at(id).frame;
  }
};

TEST(remote_planning_encoder, FramesGoWhereTheirTargetWantsThem) {
  Table t;
  const std::uint64_t mirror = t.add(RemoteMode::Mirror).id;
  const std::uint64_t control = t.add(RemoteMode::Control).id;
  const std::uint64_t free = t.add(RemoteMode::Free).id;
  Encoders enc(t, 1);

  ASSERT_TRUE(enc.submit_and_wait(job(FrameTarget::mirror(), 64, 36, kT0)));
  const FramePtr m = enc.frame_of(mirror);
  ASSERT_TRUE(m);
  EXPECT_EQ(enc.frame_of(control), m);  // one picture, shared
  EXPECT_FALSE(enc.frame_of(free));
  EXPECT_EQ(m->seq, 1u);
  EXPECT_EQ(m->captured_at, kT0);
  EXPECT_EQ(m->width, 64u);
  EXPECT_EQ(m->height, 36u);
  // Guards the reads below, which index the header and the first two bytes after it.
  ASSERT_GT(m->bytes.size(), kFrameHeaderSize + 2);
  const auto header = frame_header(1, 64, 36);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), m->bytes.begin()));
  EXPECT_EQ(m->bytes[kFrameHeaderSize], 0xFF);  // the JPEG's SOI marker
  EXPECT_EQ(m->bytes[kFrameHeaderSize + 1], 0xD8);
  EXPECT_EQ(m->bytes[m->bytes.size() - 2], 0xFF);  // and its EOI
  EXPECT_EQ(m->bytes[m->bytes.size() - 1], 0xD9);

  ASSERT_TRUE(enc.submit_and_wait(job(FrameTarget::of_client(free), 32, 32, kT0)));
  ASSERT_TRUE(enc.frame_of(free));
  EXPECT_EQ(enc.frame_of(mirror), m);

  // A picture for a viewer that has left Free mode, or left, goes nowhere.
  {
    // The encoder thread is already running, so the mode may only be changed under the lock.
    std::lock_guard lock(t.shared.clients_mutex);
    t.shared.clients.at(control).mode = RemoteMode::Free;
  }
  ASSERT_TRUE(enc.submit_and_wait(job(FrameTarget::mirror(), 64, 36, kT0 + 1ms)));
  EXPECT_EQ(enc.frame_of(control), m);
  EXPECT_NE(enc.frame_of(mirror), m);
  ASSERT_TRUE(enc.submit_and_wait(job(FrameTarget::of_client(mirror), 16, 16, kT0 + 2ms)));
  // The 16x16 picture was addressed to a viewer in Mirror mode, so its 64 wide mirror frame must
  // still be there.
  EXPECT_EQ(enc.frame_of(mirror)->width, 64u);
  ASSERT_TRUE(enc.submit_and_wait(job(FrameTarget::of_client(4242), 16, 16, kT0)));
}

TEST(remote_planning_encoder, UnusableJobsStoreNothingButUseASequenceNumber) {
  struct Case {
    std::uint32_t w, h;
    std::size_t short_by;
  };
  // One buffer is a byte short, two sizes exceed the 65535 that JPEG's 16-bit dimensions can hold,
  // and one picture has no pixels.
  const Case cases[] = {{100, 100, 1}, {65536, 1, 0}, {1, 65536, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    Table t;
    const std::uint64_t id = t.add(RemoteMode::Free).id;
    Encoders enc(t, 1);
    ASSERT_TRUE(enc.submit_and_wait(job(FrameTarget::of_client(id), 8, 8, kT0)));
    const FramePtr good = enc.frame_of(id);
    ASSERT_TRUE(good);
    ASSERT_TRUE(enc.submit_and_wait(job(FrameTarget::of_client(id), c.w, c.h, kT0 + 1ms, c.short_by)))
        << "the flag stays set for " << c.w << "x" << c.h;
    EXPECT_EQ(enc.frame_of(id), good);
    ASSERT_TRUE(enc.submit_and_wait(job(FrameTarget::of_client(id), 8, 8, kT0 + 2ms)));
    // The unusable job took the number between the two good ones: 1 is stored, 2 is dropped, 3 is
    // stored.
    EXPECT_EQ(enc.frame_of(id)->seq, good->seq + 2) << c.w << "x" << c.h;
  }
}

TEST(remote_planning_encoder, AnOlderPictureNeverReplacesANewerOne) {
  Table t;
  const std::uint64_t id = t.add(RemoteMode::Mirror).id;
  // One thread, in order: the newer picture first, then an older one.
  {
    // The inner scope joins this encoder before the two-thread part starts on the same table. The
    // older picture is dropped but still uses number 2, so the one with an equal time gets 3.
    Encoders enc(t, 1);
    ASSERT_TRUE(enc.submit_and_wait(job(FrameTarget::mirror(), 16, 16, kT0 + 10ms)));
    ASSERT_TRUE(enc.submit_and_wait(job(FrameTarget::mirror(), 16, 16, kT0)));
    EXPECT_EQ(enc.frame_of(id)->captured_at, kT0 + 10ms);
    ASSERT_TRUE(enc.submit_and_wait(job(FrameTarget::mirror(), 16, 16, kT0 + 10ms)));
    EXPECT_EQ(enc.frame_of(id)->seq, 3u);  // an equal capture time replaces
  }
  // Two threads: a slow old picture finishes after a quick newer one.
  Encoders enc(t, 2);
  RemoteFrameJob slow = job(FrameTarget::mirror(), 2400, 2400, kT0 + 20ms);
  // Noise compresses badly, which together with 2400x2400 pixels keeps one encoder busy. The fixed
  // seed repeats the same picture on each run.
  std::mt19937 noise(7);
  for (auto& byte : slow.pixels) byte = static_cast<std::uint8_t>(noise());
  enc.queue.push(std::move(slow));
  // Waits until an encoder has taken the slow job. If it were still queued, the next push for the
  // mirror would replace it and the two would never compete.
  for (int i = 0; i < 2000 && enc.queue.size() > 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(enc.queue.size(), 0u);
  const std::uint64_t before = t.shared.frame_seq.load();
  enc.queue.push(job(FrameTarget::mirror(), 16, 16, kT0 + 30ms));
  // Waits for both jobs to draw their sequence numbers; the pending flag is not used here, since
  // the jobs are pushed directly.
  for (int i = 0; i < 5000 && t.shared.frame_seq.load() < before + 2; ++i) std::this_thread::sleep_for(1ms);
  // Joining makes sure that the slow job has also finished its attempt to store before the frame
  // is read.
  enc.finish();
  const FramePtr stored = enc.frame_of(id);
  EXPECT_EQ(stored->captured_at, kT0 + 30ms);
  EXPECT_EQ(stored->seq, before + 1);  // the quick one finished first; the slow one came later and lost
}

}  // namespace
}  // namespace tarnis::remote
