// The video exporter and the frame accumulator: milliseconds of
// VideoExporter::push_frame at 1920 × 1080 and 3840 × 2160 on a moving
// synthetic picture (16 Mbit/s, 30 fps), split into the conversion, the
// encoder's own EncodeFrame on the same I420 frames (a second encoder with
// the same parameters) and the rest (NAL split and muxing, by difference),
// on two cores and on the whole machine; rgba_to_i420 at 1080p on one core;
// FrameAccumulator::add_rgba8 and to_rgba8 against a memcpy of both float
// buffers; and, for reference, ffmpeg's libx264 (veryfast, 16 Mbit/s) on
// the same RGBA input.
//
//   export_encode [--frames N]
//   export_encode --accumulator   (only the accumulator's figures)
//   export_encode --sample-stage out.mp4
//
// The second form renders 4 s of the built-in sample stage at 640 × 360
// through the session, the camera circling, with a generated tone as sound,
// and writes it as an MP4 to look at and play.

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "bench_gl.hpp"
#include "bench_util.hpp"
#include "export/frame_accumulator.hpp"
#include "export/h264.hpp"
#include "export/video_exporter.hpp"
#include "platform/process.hpp"
#include "scene/sample_stage.hpp"
#include "session/session.hpp"
#include "stage/detect_screens.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tarnis;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFps = 30;
constexpr float kMbps = 16.0f;
// The pictures are made once and reused in a cycle. Within a cycle the bars move on 8 pixels a
// frame; from picture 7 back to picture 0 they jump back 56, so one frame in eight is harder to
// predict.
constexpr int kDistinctFrames = 8;

// A gradient under sharp bars that move 8 pixels a frame, and some noise-like
// texture so that the encoder has work.
std::vector<std::uint8_t> synthetic_frame(std::uint32_t w, std::uint32_t h, std::uint32_t frame) {
  // Four bytes a pixel, rows without padding: callers pass w * 4 as the stride and hand the whole
  // buffer on as one span.
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
      // Bars are 24 pixels wide and repeat every 120. Adding frame * 8 moves them to the left: the
      // bar that starts at x = 120 in frame 0 starts at x = 96 in frame 3, as (96 + 24) / 24 = 5
      // and 5 % 5 = 0.
      const bool bar = ((x + frame * 8) / 24) % 5 == 0;
      const std::uint32_t grain = (x * 7919u + y * 104729u + frame * 31u) % 23u;
      // The grain is 0 to 22, which leaves the sums within a byte: at w = 1920, x = 1919 and frame
      // 7, red is 1961 * 200 / 2320 = 169 plus at most 22. Green stays at or below 199 + 22. A
      // much larger frame number would wrap red in the cast.
      p[0] = bar ? 240 : static_cast<std::uint8_t>((x + frame * 6) * 200 / (w + 400) + grain);
      p[1] = bar ? 230 : static_cast<std::uint8_t>(y * 200 / h + grain);
      p[2] = bar ? 30 : static_cast<std::uint8_t>(100 + (x + y) % 90);
      p[3] = 255;
    }
  }
  return rgba;
}

// Medians in milliseconds for one frame. They stay 0 when time_push gives up early, which is why
// report_push tests for 0 before it divides.
struct PushFigures {
  double push_ms = 0, convert_ms = 0, encode_ms = 0;
};

// push_frame, the conversion alone and EncodeFrame alone on `frames` frames,
// taken in turn frame by frame so that all three see the same load.
PushFigures time_push(std::uint32_t w, std::uint32_t h, int frames, const fs::path& dir) {
  // The pictures are made before the loop, so that their cost stays out of the timed calls.
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int f = 0; f < kDistinctFrames; ++f) pictures.push_back(synthetic_frame(w, h, static_cast<std::uint32_t>(f)));
  PushFigures fig;

  auto made = export_::VideoExporter::new_(dir / "push.mp4", w, h, kFps, kMbps, std::nullopt);
  if (!made) {
    std::printf("exporter: %s\n", made.error().text().c_str());
    return fig;
  }
  export_::VideoExporter exporter = std::move(made).value();

  // A second encoder with the same parameters, fed the same I420 frames.
  ISVCEncoder* encoder = nullptr;
  if (WelsCreateSVCEncoder(&encoder) != 0 || encoder == nullptr) return fig;
  int quiet = WELS_LOG_QUIET;
  // The option is read through a pointer to an int. Quiet keeps the encoder's log lines from
  // mixing with the figures.
  encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
  SEncParamExt defaults{};
  encoder->GetDefaultParams(&defaults);
  const SEncParamExt params = export_::encoder_params(defaults, w, h, kFps, export_::target_bitrate(kMbps));
  // When this fails, the loop leaves EncodeFrame out but still times the conversion and
  // push_frame.
  const bool encoder_ok = encoder->InitializeExt(&params) == cmResultSuccess;

  // I420 is a full-size Y plane followed by U and V at half the width and height: at 1920 × 1080,
  // 2,073,600 + 2 × 518,400 = 3,110,400 bytes. This holds for even sizes, which the callers pass.
  std::vector<std::uint8_t> i420(std::size_t{w} * h * 3 / 2);
  std::vector<double> push, convert, encode;
  for (int f = 0; f < frames; ++f) {
    const auto& rgba = pictures[static_cast<std::size_t>(f % kDistinctFrames)];
    auto t0 = Clock::now();
    // Comes first in each turn because the second encoder reads the I420 frame it writes.
    export_::rgba_to_i420_parallel(rgba.data(), std::size_t{w} * 4, w, h, i420.data());
    convert.push_back(bench::ms_since(t0));

    if (encoder_ok) {
      SSourcePicture source{};
      source.iColorFormat = videoFormatI420;
      source.iPicWidth = static_cast<int>(w);
      source.iPicHeight = static_cast<int>(h);
      source.iStride[0] = static_cast<int>(w);
      // The chroma rows are half as long as the luma rows; the strides are in bytes, one byte a
      // sample.
      source.iStride[1] = source.iStride[2] = static_cast<int>(w / 2);
      source.pData[0] = i420.data();
      // The planes lie back to back in i420. At 1920 × 1080, U starts at byte 2,073,600 and V at
      // 2,592,000. The picture only points into the buffer, so i420 must stay alive and unchanged
      // during EncodeFrame.
      source.pData[1] = i420.data() + std::size_t{w} * h;
      source.pData[2] = source.pData[1] + std::size_t{w / 2} * (h / 2);
      SFrameBSInfo info{};
      t0 = Clock::now();
      encoder->EncodeFrame(&source, &info);
      encode.push_back(bench::ms_since(t0));
    }

    t0 = Clock::now();
    // Starts again from the RGBA picture and does its own conversion and encoding, so its time
    // contains the other two kinds of work. The exporter and the second encoder each see the same
    // pictures in the same order, which matters because an encoder predicts from earlier frames.
    auto pushed = exporter.push_frame(w, rgba);
    push.push_back(bench::ms_since(t0));
    if (!pushed) std::printf("push_frame: %s\n", pushed.error().text().c_str());
  }
  encoder->Uninitialize();
  WelsDestroySVCEncoder(encoder);
  // finish consumes the exporter, hence the move. It runs outside the timed part, so closing the
  // file does not count towards a frame.
  if (auto done = std::move(exporter).finish(); !done) std::printf("finish: %s\n", done.error().text().c_str());
  // Medians keep single slow frames from shifting the figures. Each is taken over its own list, so
  // the three may come from different frames.
  fig.push_ms = bench::median(push);
  fig.convert_ms = bench::median(convert);
  fig.encode_ms = bench::median(encode);
  return fig;
}

// Prints the split for one size and, when `target` is set, the two verdicts. With push 12 ms,
// conversion 3 and EncodeFrame 8, the rest is 1 ms, the rate 83.3 fps and the ratio 1.50, which
// misses 1.25.
void report_push(const char* cores, std::uint32_t w, std::uint32_t h, const PushFigures& f, bool target) {
  const double fps = f.push_ms > 0 ? 1000.0 / f.push_ms : 0.0;
  // A difference of medians, not a measured time: it can come out slightly below 0 when the rest
  // is small.
  const double rest = f.push_ms - f.convert_ms - f.encode_ms;
  std::printf("%s push_frame %ux%u: %.2f ms (%.1f fps) = conversion %.2f + EncodeFrame %.2f (%.1f fps alone) + "
              "split and muxing %.2f (by difference)\n",
              cores, w, h, f.push_ms, fps, f.convert_ms, f.encode_ms, f.encode_ms > 0 ? 1000.0 / f.encode_ms : 0.0,
              rest);
  if (!target) return;
  std::printf("target push_frame %ux%u on %s: %.1f fps (30) %s; EncodeFrame alone %.1f fps\n", w, h, cores, fps,
              bench::verdict(fps >= 30.0), f.encode_ms > 0 ? 1000.0 / f.encode_ms : 0.0);
  const double ratio = f.encode_ms > 0 ? f.push_ms / f.encode_ms : 0.0;
  std::printf("target push_frame %ux%u over EncodeFrame on %s: %.2fx (1.25) %s\n", w, h, cores, ratio,
              bench::verdict(ratio <= 1.25));
}

// Frames per second of ffmpeg's libx264 (veryfast, 16 Mbit/s) on `frames`
// frames of the same RGBA input; 0 when ffmpeg could not run.
double x264_fps(std::uint32_t w, std::uint32_t h, int frames, const fs::path& dir) {
  const fs::path raw = dir / "input.rgba";
  {
    // The inner block closes the stream, and so flushes the file, before ffmpeg opens it. Only the
    // 8 distinct pictures are written, about 66 MB at 1920 × 1080; ffmpeg repeats them.
    std::ofstream out(raw, std::ios::binary);
    for (int f = 0; f < kDistinctFrames; ++f) {
      const auto rgba = synthetic_frame(w, h, static_cast<std::uint32_t>(f));
      out.write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
    }
  }
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  fs::path ffmpeg;
  // Walks PATH folder by folder and takes the first match. For "/a:/b" the first colon is at 2, so
  // `at` becomes 3; the next search finds none and is cut to the length 5, `at` becomes 6 and the
  // loop ends.
  for (std::size_t at = 0; at <= folders.size();) {
    const std::size_t colon = std::min(folders.find(':', at), folders.size());
    const fs::path candidate = fs::path(folders.substr(at, colon - at)) / "ffmpeg";
    if (fs::is_regular_file(candidate)) {
      ffmpeg = candidate;
      break;
    }
    at = colon + 1;
  }
  if (ffmpeg.empty()) return 0.0;
  // Rounded up to whole passes over the file: 60 frames become 8 passes, or 64 frames.
  // -stream_loop counts the repeats after the first pass, hence loops - 1 below.
  const int loops = (frames + kDistinctFrames - 1) / kDistinctFrames;
  const auto t0 = Clock::now();
  // Raw video has no header, so the pixel format, size and rate must stand before -i, where they
  // apply to the input. The "file:" prefix keeps ffmpeg from reading a protocol out of the path,
  // and the null output drops the encoded result.
  auto child = platform::spawn({ffmpeg.string(), "-nostdin", "-v", "error", "-stream_loop", std::to_string(loops - 1),
                                "-f", "rawvideo", "-pix_fmt", "rgba", "-video_size",
                                std::to_string(w) + "x" + std::to_string(h), "-framerate", std::to_string(kFps), "-i",
                                "file:" + raw.string(), "-c:v", "libx264", "-preset", "veryfast", "-b:v", "16M", "-f",
                                "null", "-"});
  if (!child) return 0.0;
  auto status = child->wait();
  // Includes the start of the process and its reading of the file, not only the encoding.
  const double seconds = bench::ms_since(t0) / 1000.0;
  fs::remove(raw);
  if (!status || !status->exited_with(0)) return 0.0;
  // Divides the frames really encoded, which can be more than `frames`.
  return loops * kDistinctFrames / seconds;
}

void push_section(const char* cores, int frames, bool with_4k) {
  test::TempDir dir("tarnis-export-bench");
  report_push(cores, 1920, 1080, time_push(1920, 1080, frames, dir.path()), true);
  // 4K gets a third of the frames but at least 10: 60 gives 20, and 8 gives 10. It is reported
  // without verdicts.
  if (with_4k) report_push(cores, 3840, 2160, time_push(3840, 2160, std::max(10, frames / 3), dir.path()), false);
}

void accumulator_section() {
  for (const auto& [w, h] : {std::pair{1920u, 1080u}, std::pair{3840u, 2160u}}) {
    export_::FrameAccumulator acc(w, h);
    const auto sample = synthetic_frame(w, h, 3);
    // One add before the timing, so that the cost of a first use stays out of the median and
    // to_rgba8 has a sample to work on.
    acc.add_rgba8(sample);
    // Three floats a pixel. The memcpy yardstick moves twice that, for both buffers: about 50 MB
    // at 1920 × 1080.
    const std::size_t floats = std::size_t{w} * h * 3;
    std::vector<float> from(floats * 2, 0.5f), to(floats * 2);
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
    const int runs = w > 2000 ? 10 : 20;
    const double add = bench::time_ms(runs, [&] { acc.add_rgba8(sample); });
    const double encode = bench::time_ms(runs, [&] { acc.to_rgba8(0.0f, out); });
    const double stream = bench::time_ms(runs, [&] { std::memcpy(to.data(), from.data(), from.size() * sizeof(float)); });
    std::printf("target add_rgba8 %ux%u: %.2f ms (1.5x memcpy of both float buffers: %.2f) %s\n", w, h, add, stream,
                bench::verdict(add <= 1.5 * stream));
    std::printf("target to_rgba8 %ux%u: %.2f ms (2x memcpy of both float buffers: %.2f) %s\n", w, h, encode, stream,
                bench::verdict(encode <= 2.0 * stream));
    if (w > 2000) {
      // As the export adds them: in batches that pass over the sums once.
      const std::uint32_t k = export_::FrameAccumulator::samples_per_batch(w, h);
      std::vector<std::vector<std::uint8_t>> pictures;
      for (std::uint32_t i = 0; i < k; ++i) pictures.push_back(synthetic_frame(w, h, i));
      // The spans only point into `pictures`, which must stay unchanged while the batch is in use.
      const std::vector<std::span<const std::uint8_t>> batch(pictures.begin(), pictures.end());
      const double batch_ms = bench::time_ms(runs, [&] { acc.add_rgba8(batch); });
      std::vector<std::uint8_t> copy(sample.size());
      const double copy_ms = bench::time_ms(runs, [&] { std::memcpy(copy.data(), sample.data(), sample.size()); });
      // 64 / k batches and one final encode. With k = 8 that would be 8 batches; the division is
      // in floating point, so a k that does not divide 64 counts a part of a batch.
      const double still = 64.0 / k * batch_ms + encode;
      std::printf("target 4K still of 64 samples beyond its renders: %.0f ms (500) %s; batches of %u, %.2f ms a "
                  "sample (one by one %.0f ms; floor, a copy of each sample's bytes: %.0f ms)\n",
                  still, bench::verdict(still < 500.0), k, batch_ms / k, 64 * add + encode, 64 * copy_ms);
    }
  }
  // The fast encoder against the formula on every float in [0, 1].
  const export_::SrgbEncoder& fast = export_::SrgbEncoder::get();
  // The bit patterns of the non-negative floats rise with their values, so counting integers from
  // 0 to the pattern of 1.0f visits every float in [0, 1] once. The range below excludes its end,
  // hence last + 1.
  const std::uint32_t last = std::bit_cast<std::uint32_t>(1.0f);
  const auto t0 = Clock::now();
  // Each chunk adds its mismatches to the count it is given, and the last lambda sums the chunks,
  // so no counter is shared between threads.
  const std::uint64_t differ = tbb::parallel_reduce(
      tbb::blocked_range<std::uint32_t>(0, last + 1, 1u << 16), std::uint64_t{0},
      [&](const tbb::blocked_range<std::uint32_t>& r, std::uint64_t n) {
        for (std::uint32_t bits = r.begin(); bits != r.end(); ++bits) {
          const float v = std::bit_cast<float>(bits);
          n += fast(v) != export_::linear_to_srgb8(v) ? 1 : 0;
        }
        return n;
      },
      [](std::uint64_t a, std::uint64_t b) { return a + b; });
  std::printf("sRGB bytes of all %u floats in [0, 1]: %llu differ from the formula (%.1f s)\n", last + 1,
              static_cast<unsigned long long>(differ), bench::ms_since(t0) / 1000.0);
}

// --- The sample stage through the session ------------------------------

int sample_stage(const char* out_path) {
  auto gl = bench::open_gl();
  if (!gl) return 1;
  auto renderer = bench::open_renderer(*gl);
  if (!renderer) return 1;
  session::Session s(std::move(renderer));
  const skp::SkpModel sample = scene::StageModelBuilder::demo_stage();
  // Fills in the project from the model, so it must come before build_show reads the project.
  // load_model must also come first, as build_show reads s.model.
  stage::detect_screens(s.project, sample);
  s.project.lights.source = project::LightSource::Builtin;
  s.load_model(std::make_shared<const skp::SkpModel>(sample), "sample.skp");
  s.finish_show_build(session::build_show(*s.model, s.project));
  // The jobs are waited for and then polled, so that the first frame does not race with them.
  s.join_shadow_jobs();
  s.poll_shadow_maps();
  s.set_main_source(project::TestPattern{});
  // Waits at most about 2 s (200 polls, 10 ms apart) for the test pattern's first picture, then
  // goes on either way.
  for (int i = 0; i < 200 && !s.main_frame; ++i) {
    s.poll_video_inputs();
    if (!s.main_frame) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  constexpr std::uint32_t kW = 640, kH = 360, kRate = 48000, kVideoFps = 25;
  constexpr double kSeconds = 4.0;
  // A 220 Hz hum with a 1 kHz beep at every whole second.
  std::vector<std::int16_t> tone(static_cast<std::size_t>(kSeconds * kRate) * 2);
  for (std::size_t i = 0; i < tone.size() / 2; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.15 * std::sin(2.0 * M_PI * 220.0 * t);
    // The beep lasts 0.1 s, exactly 100 periods, so it starts and ends near zero without a click.
    // Hum and beep together peak at 0.45 at most, well inside the 16-bit range.
    if (std::fmod(t, 1.0) < 0.1) v += 0.3 * std::sin(2.0 * M_PI * 1000.0 * t);
    tone[2 * i] = tone[2 * i + 1] = static_cast<std::int16_t>(std::lround(v * 32767.0));
  }
  auto made = export_::VideoExporter::new_(out_path, kW, kH, kVideoFps, 8.0f, export_::AudioInput{tone, kRate});
  if (!made) {
    std::printf("%s\n", made.error().text().c_str());
    return 1;
  }
  export_::VideoExporter exporter = std::move(made).value();
  project::Camera camera = s.model_camera().value_or(s.default_camera());
  const float yaw0 = camera.yaw;
  // 4 s at 25 fps give 100 frames, as long as the tone.
  const auto frames = static_cast<std::uint32_t>(kSeconds * kVideoFps);
  const auto t0 = Clock::now();
  for (std::uint32_t f = 0; f < frames; ++f) {
    // Time comes from the frame number, not from the clock, so the motion in the file is the same
    // however slowly the frames render.
    const float t = static_cast<float>(f) / kVideoFps;
    camera.yaw = yaw0 + 0.12f * t;
    s.poll_video_inputs();
    const auto r0 = Clock::now();
    if (!s.update_and_render_view(camera, kW, kH, 1.0f + t)) {
      std::printf("frame %u was not drawn\n", f);
      return 1;
    }
    const double render_ms = bench::ms_since(r0);
    const auto p0 = Clock::now();
    // GL may still be drawing when the render call returns; reading back has to wait for it, so
    // part of the drawing can show up in the second figure printed below.
    const std::vector<std::byte> rgba = s.renderer().output()->read(0);
    auto pushed = exporter.push_frame(kW, std::span(reinterpret_cast<const std::uint8_t*>(rgba.data()), rgba.size()));
    if (!pushed) {
      std::printf("frame %u: %s\n", f, pushed.error().text().c_str());
      return 1;
    }
    // Software GL takes seconds per frame: say how far it is.
    std::printf("frame %u of %u: render %.0f ms, read back and push_frame %.0f ms; %.1f s in all\n", f + 1, frames,
                render_ms, bench::ms_since(p0), bench::ms_since(t0) / 1000.0);
    // Shows each line at once even when the output goes to a pipe or a file.
    std::fflush(stdout);
  }
  auto done = std::move(exporter).finish();
  if (!done) {
    std::printf("%s\n", done.error().text().c_str());
    return 1;
  }
  std::printf("wrote %s: %u frames of %ux%u at %u fps with a tone, %.1f s\n", done->string().c_str(), frames, kW, kH,
              kVideoFps, bench::ms_since(t0) / 1000.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Made first, gone last: the threads the session handed to the reaper end before the exit.
  bench::WorkersReaped reaped;
  int frames = 60;
  for (int i = 1; i < argc; ++i) {
    // Options act in the order given: this one and --accumulator end the run as soon as they are
    // reached, so a --frames after them is not read.
    if (std::strcmp(argv[i], "--sample-stage") == 0 && i + 1 < argc) return sample_stage(argv[i + 1]);
    // At least 8, so that every distinct picture is used once; text that is not a number gives 0
    // from atoi and so also 8.
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::max(8, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--accumulator") == 0) {
      accumulator_section();
      return 0;
    }
  }

  // Two cores first: the thread pool must not have started in this process.
  if (!bench::run_on_two_cores([&] { push_section("2 cores", frames, false); })) {
    std::printf("the two-core run failed\n");
  }

  const std::uint32_t w = 1920, h = 1080;
  const auto picture = synthetic_frame(w, h, 1);
  std::vector<std::uint8_t> i420(std::size_t{w} * h * 3 / 2);
  // The plain rgba_to_i420, not the parallel one that time_push uses.
  const double convert = bench::time_ms(50, [&] { export_::rgba_to_i420(picture.data(), w * 4, w, h, i420.data()); });
  std::printf("target rgba_to_i420 1920x1080 on one core: %.2f ms (2) %s\n", convert, bench::verdict(convert <= 2.0));

  const unsigned cores = std::thread::hardware_concurrency();
  const std::string label = std::to_string(cores) + " cores";
  push_section(label.c_str(), frames, true);
  {
    test::TempDir dir("tarnis-export-bench");
    // 64 frames are exactly 8 passes over the pictures, so nothing is rounded up.
    const double x264 = x264_fps(w, h, 64, dir.path());
    std::printf("reference: ffmpeg libx264 veryfast 16M on the same 1920x1080 RGBA input: %.1f fps%s\n", x264,
                x264 > 0 ? "" : " (ffmpeg did not run)");
  }
  accumulator_section();
  return 0;
}
