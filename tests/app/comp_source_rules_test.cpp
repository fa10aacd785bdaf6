// The picker's entries, the comps' lines, the screens per comp, the source
// of a new comp and the pixel map's comp after a removal.
#include "app/comp_source_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"

namespace tarnis::app {
namespace {

using project::CompSource;
using project::ImageFile;
using project::NdiStream;
using project::TestPattern;
using E = PickerEntry;

// The four facts are given by position, as the case names show: a map exists, the runtime is
// loaded, no source has been found, the last load failed. Each expected list is the whole menu
// from top to bottom, so an entry added, dropped or moved in picker_layout needs the same change
// here.
TEST(CompSourceRules, PickerEntriesComeInTheirFixedOrder) {
  struct Case {
    const char* what;
    PickerFacts facts;
    std::vector<PickerEntry> entries;
  };
  // Every case ends with these five entries whatever the facts are, so they are written once and
  // joined on by with_tail.
  const std::vector<PickerEntry> tail{E::Separator, E::SyphonNote, E::Separator, E::ImageFile, E::VideoFile};
  const auto with_tail = [&](std::vector<PickerEntry> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Case cases[] = {
      {"no runtime, no map", {false, false, true, false},
       with_tail({E::TestPattern, E::Separator, E::NdiLoad})},
      {"failed load: its error under the button", {false, false, true, true},
       with_tail({E::TestPattern, E::Separator, E::NdiLoad, E::NdiLoadError})},
      {"map, runtime, sources", {true, true, false, false},
       with_tail({E::TestPattern, E::MapPicture, E::Separator, E::NdiSources})},
      {"runtime, nothing found yet", {false, true, true, false},
       with_tail({E::TestPattern, E::Separator, E::NdiSearching, E::NdiSources})},
      {"an old error is not shown once loaded", {false, true, false, true},
       with_tail({E::TestPattern, E::Separator, E::NdiSources})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PickerLayout layout = picker_layout(c.facts);
    // Copied into a plain vector so that one comparison checks both the length and the order, and
    // a failure prints both lists.
    EXPECT_EQ(std::vector<PickerEntry>(layout.begin(), layout.end()), c.entries);
  }
}

TEST(CompSourceRules, FileDialogsFilterPicturesAndVideos) {
  // The filter names are translated, so the language has to be set before the dialog is built.
  i18n::set_language("vi");
  const platform::FileDialog image = comp_file_dialog(false);
  ASSERT_EQ(image.filters.size(), 1u);
  EXPECT_EQ(image.filters[0].name, "Ảnh");
  EXPECT_EQ(image.filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "bmp"}));
  const platform::FileDialog video = comp_file_dialog(true);
  ASSERT_EQ(video.filters.size(), 1u);
  EXPECT_EQ(video.filters[0].name, "Video");
  EXPECT_EQ(video.filters[0].extensions, (std::vector<std::string>{"mp4", "mov", "avi", "mkv", "webm", "m4v"}));

  // Extra comps are numbered from 1 because 0 is the main comp: index 0 becomes 1 and index 99'999
  // becomes 100'000.
  EXPECT_EQ(extra_comp_number(0), 1u);
  EXPECT_EQ(extra_comp_number(99'999), 100'000u);
  // A number no comp has: the dialog's answer is dropped, never given to
  // the main comp (0) by wrapping.
  EXPECT_EQ(extra_comp_number(std::numeric_limits<std::uint32_t>::max()), std::numeric_limits<std::uint32_t>::max());
  // Adding one to the largest size_t gives 0, so a limit tested only after the addition would come
  // too late.
  EXPECT_EQ(extra_comp_number(std::numeric_limits<std::size_t>::max()), std::numeric_limits<std::uint32_t>::max());
}

TEST(CompSourceRules, CompLines) {
  i18n::set_language("vi");
  using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  // Without a picture size of its own the main comp shows the second argument, here 1920×1080. An
  // empty status still leaves its separator at the end of the line.
  EXPECT_EQ(main_comp_line(std::nullopt, {1920, 1080}, 0.0f, ""), "1920×1080 · 0 fps · ");
  // A known size wins over the fallback, and 59.7 is rounded to 60 rather than cut to 59.
  EXPECT_EQ(main_comp_line(Size{{3840, 2160}}, {1920, 1080}, 59.7f, "NDI ok"), "3840×2160 · 60 fps · NDI ok");

  struct Case {
    const char* what;
    Size size;
    float rate;
    bool gpu;
    std::string status;
    std::string line;
  };
  // A missing size has words of its own here, as an extra comp has no fallback size, and a rate
  // that is not a number reads as 0. The last status is built with its length, 21, because a
  // string made from the bare literal would end at the zero byte and lose "end". Line feed,
  // carriage return and zero byte each become one space, which is why two spaces stand before
  // "end".
  const Case cases[] = {
      {"no picture yet", std::nullopt, 0.0f, false, "…", "chưa có hình · 0 fps · …"},
      {"a video", Size{{320, 240}}, 25.0f, false, "Video 320×240 @ 25.00 fps",
       "320×240 · 25 fps · Video 320×240 @ 25.00 fps"},
      {"a direct texture", Size{{1920, 1080}}, 30.0f, true, "", "1920×1080 · 30 fps · GPU trực tiếp · "},
      {"a broken rate", Size{{8, 8}}, std::nanf(""), false, "x", "8×8 · 0 fps · x"},
      {"a status from the network stays text on one line", std::nullopt, 0.0f, false,
       std::string("%n%s {} ##x\nline\r\0end", 21), "chưa có hình · 0 fps · %n%s {} ##x line  end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(extra_comp_line(c.size, c.rate, c.gpu, c.status), c.line);
  }
}

TEST(CompSourceRules, ScreensAreCountedPerComp) {
  std::vector<project::ScreenConfig> screens(6);
  const std::uint32_t inputs[] = {0, 1, 1, 2, 7, 2};
  for (std::size_t i = 0; i < screens.size(); ++i) screens[i].input = inputs[i];
  std::vector<std::uint32_t> counts{9, 9, 9, 9, 9, 9, 9, 9, 9};  // a longer list from an earlier frame
  // Two extra comps and the main one make three slots, so the nine old entries must be both cut
  // down and cleared. Inputs 0, 1, 1, 2, 7, 2 then give 1, 2, 2.
  count_screens_per_comp(screens, 2, counts);
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{1, 2, 2})) << "input 7 names no comp";
  // The main comp keeps its slot even with no screens and no extra comps.
  count_screens_per_comp({}, 0, counts);
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{0}));
}

TEST(CompSourceRules, ANewCompTakesTheFirstSourceNoCompUses) {
  const std::vector<std::string> abc{"A", "B", "C"};
  struct Case {
    const char* what;
    std::vector<std::string> names;
    CompSource main;
    std::vector<CompSource> extras;
    CompSource expected;
  };
  // Names are tried in list order against the main comp and all the extras. A source counts as
  // taken only when kind and name both match, so an image file called "A" leaves the stream "A"
  // free. With no free name left the new comp falls back to the test pattern.
  const Case cases[] = {
      {"nothing found", {}, TestPattern{}, {}, TestPattern{}},
      {"the main comp takes B", abc, NdiStream{"B"}, {}, NdiStream{"A"}},
      {"A and B taken", abc, NdiStream{"B"}, {NdiStream{"A"}}, NdiStream{"C"}},
      {"all taken", abc, NdiStream{"B"}, {NdiStream{"A"}, NdiStream{"C"}}, TestPattern{}},
      {"a file named like a source takes nothing", {"A"}, ImageFile{"A"}, {}, NdiStream{"A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(new_comp_source(c.names, c.main, c.extras), c.expected);
  }
}

TEST(CompSourceRules, ThePixelMapGoesBackToTheMainCompWhenItsCompOrAnEarlierOneGoes) {
  struct Case {
    std::uint32_t shown;
    std::size_t removed;
    std::uint32_t after;
  };
  // The comp shown is a number with 0 for the main comp, while the removed one is an index into
  // the extras, so index 0 is comp 1. {2, 0} removes comp 1 while comp 2 is shown: the answer is
  // 0, not the shifted number 1. {1, 1} removes comp 2, which leaves comp 1 in place.
  const Case cases[] = {{1, 1, 1}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 0, 0}, {3, 5, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(pixel_map_comp_after_removal(c.shown, c.removed), c.after) << c.shown << " after " << c.removed;
  }
}

}  // namespace
}  // namespace tarnis::app
