// JPEG files damaged the ways copies and exports damage them, over a family
// of sound files (sizes, qualities, subsampling, baseline and progressive,
// with and without restart markers): a file whose pixel data is all there
// decodes complete and to the sound file's pixels; a file cut short never
// comes back complete.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "picture/decode.hpp"
#include "picture/jpeg_layout.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small deterministic source of numbers (the same on every platform).
struct Rng {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// Gradients, blocks of flat colour and noise: every kind of block a map
// drawing or a photograph gives the encoder.
Bytes drawing(std::uint32_t w, std::uint32_t h, Rng& rng) {
  Bytes rgb(std::size_t{w} * h * 3);
  const std::uint32_t bx = rng.below(w), by = rng.below(h), bw = 1 + rng.below(w), bh = 1 + rng.below(h);
  const std::uint8_t flat[3] = {static_cast<std::uint8_t>(rng.next()), static_cast<std::uint8_t>(rng.next()),
                                static_cast<std::uint8_t>(rng.next())};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgb[(std::size_t{y} * w + x) * 3];
      const bool in_block = x >= bx && x < bx + bw && y >= by && y < by + bh;
      for (int c = 0; c < 3; ++c) {
        p[c] = in_block ? flat[c] : static_cast<std::uint8_t>((x * (3 + c) + y * (5 - c)) / 2 + rng.below(24));
      }
    }
  }
  return rgb;
}

struct Kind {
  std::uint32_t w, h;
  int quality;
  int subsampling;  // TJSAMP_*
  bool progressive;
  int restart_blocks;  // 0: no restart markers
};

std::string describe(const Kind& k) {
  return fmt::format("{}x{} q{} samp{} {} restart {}", k.w, k.h, k.quality, k.subsampling,
                     k.progressive ? "progressive" : "baseline", k.restart_blocks);
}

// TurboJPEG writes no restart markers: files with them come from cjpeg,
// libjpeg-turbo's own encoder.
Bytes encode(const Kind& k, const Bytes& rgb, const std::filesystem::path& dir) {
  if (k.restart_blocks == 0) {
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int flags = k.progressive ? TJFLAG_PROGRESSIVE : 0;
    EXPECT_EQ(tjCompress2(tj, rgb.data(), static_cast<int>(k.w), 0, static_cast<int>(k.h), TJPF_RGB, &jpeg, &size,
                          k.subsampling, k.quality, flags),
              0)
        << tjGetErrorStr2(tj);
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
  }
  const std::filesystem::path ppm = dir / "in.ppm";
  const std::filesystem::path jpg = dir / "out.jpg";
  {
    std::ofstream f(ppm, std::ios::binary);
    f << "P6\n" << k.w << ' ' << k.h << "\n255\n";
    f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  }
  std::vector<std::string> args{"-quality", std::to_string(k.quality), "-restart",
                                std::to_string(k.restart_blocks) + "B"};
  const char* sample = k.subsampling == TJSAMP_444 ? "1x1" : k.subsampling == TJSAMP_422 ? "2x1" : "2x2";
  if (k.subsampling == TJSAMP_GRAY) {
    args.push_back("-grayscale");
  } else {
    args.insert(args.end(), {"-sample", sample});
  }
  if (k.progressive) args.push_back("-progressive");
  args.insert(args.end(), {"-outfile", jpg.string(), ppm.string()});
  EXPECT_EQ(test::run_program("cjpeg", args), 0) << "cjpeg " << describe(k);
  std::ifstream f(jpg, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Offsets where a marker segment ends and the next begins, from the start
// up to the first scan's header: where stray bytes fall between markers.
std::vector<std::size_t> header_boundaries(const Bytes& j) {
  std::vector<std::size_t> out{2};
  std::size_t at = 2;
  while (at + 4 <= j.size() && j[at] == 0xff && j[at + 1] != 0xda) {
    at += 2 + (std::size_t{j[at + 2]} << 8 | j[at + 3]);
    out.push_back(at);
  }
  return out;
}

Bytes stray_bytes(Rng& rng) {
  Bytes b(1 + rng.below(24));
  for (std::uint8_t& v : b) v = static_cast<std::uint8_t>(rng.below(255));  // never 0xff
  return b;
}

struct Damaged {
  std::string how;
  Bytes bytes;
  bool all_there;  // every byte of the pixel data is in the file
};

std::vector<Damaged> damage(const Bytes& sound, Rng& rng) {
  std::vector<Damaged> out;
  const std::vector<std::size_t> bounds = header_boundaries(sound);
  // Stray bytes at `count` boundaries of the sound file's header (the last
  // first, so that the earlier offsets still hold).
  const auto with_stray = [&](Bytes j, int count) {
    // Only the boundaries that a shortened file still has.
    std::vector<std::size_t> inside;
    for (const std::size_t b : bounds) {
      if (b <= j.size()) inside.push_back(b);
    }
    if (inside.empty()) inside.push_back(0);
    std::vector<std::size_t> at;
    for (int i = 0; i < count; ++i) at.push_back(inside[rng.below(static_cast<std::uint32_t>(inside.size()))]);
    std::sort(at.rbegin(), at.rend());
    for (const std::size_t where : at) {
      const Bytes stray = stray_bytes(rng);
      j.insert(j.begin() + static_cast<std::ptrdiff_t>(where), stray.begin(), stray.end());
    }
    return j;
  };
  const Bytes no_end(sound.begin(), sound.end() - 2);
  out.push_back({"stray bytes between markers", with_stray(sound, 1), true});
  out.push_back({"stray bytes in three places", with_stray(sound, 3), true});
  out.push_back({"no end marker", no_end, true});
  out.push_back({"half an end marker", Bytes(sound.begin(), sound.end() - 1), true});
  out.push_back({"stray bytes, no end marker", with_stray(no_end, 1), true});
  Bytes garbage = sound;
  for (std::uint32_t i = 0, n = 1 + rng.below(64); i < n; ++i) garbage.push_back(static_cast<std::uint8_t>(rng.next()));
  out.push_back({"bytes after the end marker", garbage, true});
  // Cut at points all through the file, and in its last bytes of data.
  std::vector<std::size_t> cuts;
  for (int i = 0; i < 10; ++i) cuts.push_back(1 + rng.below(static_cast<std::uint32_t>(sound.size() - 3)));
  for (std::size_t back = 3; back <= 6 && back < sound.size(); ++back) cuts.push_back(sound.size() - back);
  for (const std::size_t cut : cuts) {
    out.push_back({fmt::format("cut at {} of {}", cut, sound.size()), Bytes(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(cut)), false});
  }
  out.push_back({"cut short, stray bytes", with_stray(Bytes(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(sound.size() * 2 / 3)), 1), false});
  return out;
}

struct Figures {
  int files = 0;
  int all_there = 0;
  int judged_incomplete_all_there = 0;  // would ask the user for nothing
  int judged_complete_cut = 0;          // would use a cut picture unasked
  int wrong_pixels = 0;                 // complete, yet not the sound file's pixels
};

Figures run_family(std::uint64_t first_seed, int seeds) {
  const test::TempDir dir("jpeg_damage");
  Figures fig;
  const int samplings[] = {TJSAMP_444, TJSAMP_422, TJSAMP_420, TJSAMP_GRAY};
  for (int s = 0; s < seeds; ++s) {
    Rng rng{first_seed + static_cast<std::uint64_t>(s) * 0x9e3779b97f4a7c15ULL};
    rng.next();
    Kind k{};
    k.w = 9 + rng.below(300);
    k.h = 9 + rng.below(220);
    k.quality = 40 + static_cast<int>(rng.below(59));
    k.subsampling = samplings[rng.below(4)];
    k.progressive = rng.below(2) == 1;
    k.restart_blocks = rng.below(3) == 0 ? 1 + static_cast<int>(rng.below(6)) : 0;
    const Bytes sound = encode(k, drawing(k.w, k.h, rng), dir.path());
    const auto reference = decode(sound, kAllFormats, Limits{});
    if (!reference.ok() || reference->incomplete) {
      ADD_FAILURE() << "the sound file does not decode: " << describe(k);
      continue;
    }
    for (const Damaged& d : damage(sound, rng)) {
      ++fig.files;
      fig.all_there += d.all_there ? 1 : 0;
      const auto got = decode(d.bytes, kAllFormats, Limits{});
      const bool complete = got.ok() && !got->incomplete;
      if (d.all_there && !complete) {
        ++fig.judged_incomplete_all_there;
        ADD_FAILURE() << describe(k) << ", " << d.how << ": "
                      << (got.ok() ? std::string("marked incomplete") : got.error().shown());
      }
      if (!d.all_there && complete) {
        ++fig.judged_complete_cut;
        ADD_FAILURE() << describe(k) << ", " << d.how << ": marked complete";
      }
      if (complete && got->rgba != reference->rgba) {
        ++fig.wrong_pixels;
        ADD_FAILURE() << describe(k) << ", " << d.how << ": complete with other pixels";
      }
    }
  }
  return fig;
}

void print(const char* block, const Figures& f) {
  std::printf("%s: %d damaged files (%d with all pixel data); all there but incomplete %d, cut but complete %d, "
              "complete with wrong pixels %d\n",
              block, f.files, f.all_there, f.judged_incomplete_all_there, f.judged_complete_cut, f.wrong_pixels);
}

TEST(JpegDamage, HarmlessDamageIsCompleteAndCutFilesAreNot) {
  ASSERT_TRUE(test::program_available("cjpeg")) << "cjpeg (libjpeg-turbo-progs) writes the restart-marker files";
  print("seeds worked on", run_family(1, 80));
  // A block never looked at while the judgement was built.
  print("seeds kept aside", run_family(0x5eed0000, 80));
}

// The layout alone: scans missing from a progressive file's end leave it
// short of its last bits though every marker is whole.
TEST(JpegDamage, LayoutCountsTheScansOfAProgressiveFile) {
  Rng rng{7};
  const test::TempDir dir("jpeg_layout");
  const Kind k{64, 48, 90, TJSAMP_420, true, 0};
  const Bytes sound = encode(k, drawing(k.w, k.h, rng), dir.path());
  const JpegLayout whole = read_jpeg_layout(sound);
  EXPECT_TRUE(whole.scans_complete);
  EXPECT_FALSE(whole.tidied);
  EXPECT_FALSE(whole.ends_in_scan);
  // Cut just before each later scan's tables: whole markers, scans missing.
  int cuts = 0;
  for (std::size_t at = 3; at + 2 < sound.size(); ++at) {
    if (sound[at] != 0xff || (sound[at + 1] != 0xc4 && sound[at + 1] != 0xda)) continue;
    const JpegLayout cut = read_jpeg_layout(Bytes(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(at)));
    if (cut.cut_in_segment) continue;
    ++cuts;
    EXPECT_FALSE(cut.scans_complete) << "cut at " << at;
    EXPECT_EQ(cut.tidy.back(), 0xd9);
  }
  EXPECT_GT(cuts, 3);
}

}  // namespace
}  // namespace tarnis::picture
