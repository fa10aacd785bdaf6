// The Resolume link through the App: import and automatic assignment, the
// apply into the screens, the follow of the server's saves, the window and
// the screen editor's slice rows. Set-ups are generated into a temporary
// home; the NDI stand-in plays the network for the output mode.
#include <gtest/gtest.h>

#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/resolume_ui/link_state.hpp"
#include "app/resolume_ui/resolume_window.hpp"
#include "app/resolume_ui/screen_slice_rows.hpp"
#include "app/work/resolume_link.hpp"
#include "app/work/object_editing.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "i18n/i18n.hpp"
#include "ndi_standin/standin.hpp"
#include "project/project.hpp"
#include "support/gl/gl_test.hpp"
#include "support/resolume_setup_writer.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

namespace fs = std::filesystem;
using test::rect_quad;
using test::XmlScreen;
using test::XmlSlice;

// Gives the point to click for controls found by kind or id. A rect from (10, 20) to (110, 40)
// gives (60, 30).
glm::vec2 centre(const ui::Rect& r) { return {(r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f}; }

// The stream is a temporary, so the file is flushed and closed when the statement ends. A time set
// afterwards is then not overwritten by a late write.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Sets the file's time `seconds` after a fixed origin: saves are told apart
// by their times, never by the clock of the machine.
void set_time(const fs::path& path, int seconds) {
  // Only the differences between these times matter: 100 and 200 give two saves 100 seconds apart,
  // however fast the test runs.
  fs::last_write_time(path, fs::file_time_type(std::chrono::seconds(1'700'000'000 + seconds)));
}

// The tag rule is built from the name, so screens of different names have different rules. The
// link alignment relies on that to tell which screen was deleted.
project::ScreenConfig screen(const std::string& name, std::array<float, 4> rect = {0, 0, 100, 100}) {
  project::ScreenConfig c = project::ScreenConfig::new_(name, project::TagRule{"tag " + name}, 1920, 1080);
  c.rect = rect;
  return c;
}

// Screen "S" with slices "Left 01", "Right", "Center" (ids 11, 12, 13).
std::vector<XmlScreen> three_slices(float left_x = 0) {
  // Only the first slice moves with left_x. A test can thus rewrite the file with 40 or 80 and
  // expect exactly that number in the first screen's rect, with the other two unchanged.
  XmlScreen s{.name = "S", .name_param = "S"};
  s.slices.push_back({.id = 11, .name = "Left 01", .input = rect_quad(left_x, 0, 600, 400)});
  s.slices.push_back({.id = 12, .name = "Right", .input = rect_quad(1300, 0, 600, 400)});
  s.slices.push_back({.id = 13, .name = "Center", .input = rect_quad(650, 0, 600, 400)});
  return {s};
}

// Runs the App on a small saved project and drives the link by direct calls, clicks and rewritten
// files. The accessors dereference h_, which is null until start() has succeeded, so every test
// asserts start() first. Time moves by advance() and takes effect in the next frame().
class ResolumeLinkTest : public test::GlTest {
 protected:
  void TearDown() override {
    // The App goes first, while the temporary folders it reads still exist. The language is global
    // to the process and is put back for the tests that follow, which compare Vietnamese texts.
    h_.reset();
    i18n::set_language("vi");
  }

  // The App on a project of `screens` and no model, its Resolume folders
  // looked for in the temporary home.
  bool start(std::vector<project::ScreenConfig> screens, std::optional<fs::path> xml = std::nullopt) {
    // The screens and the optional followed file travel through a saved project that the App opens
    // from its arguments, so a test can begin with links already stored.
    project::Project p;
    p.screens = std::move(screens);
    p.resolume_xml = std::move(xml);
    const fs::path show = dir_ / "show.tarnis.json";
    if (!p.save(show)) return false;
    h_ = std::make_unique<test::AppHarness>(test::HarnessOptions{.args = {show.string()}, .width = 1280.0f, .height = 900.0f});
    if (!h_->ok()) return false;
    const fs::path home = home_.path();
    // Put in place before the frame below, so the folder search reads the temporary home and not
    // the home of the machine running the test. Only HOME is answered; the second function offers
    // no folder.
    test::staged_link(app()).lookup = resolume::SystemLookup{
        [home](const char* name) -> std::optional<std::string> {
          if (std::string_view(name) == "HOME") return home.string();
          return std::nullopt;
        },
        [] { return std::optional<fs::path>(); }};
    // This frame already does the link's per-frame work: a project opened with a followed file has
    // its screens remapped when start() returns.
    h_->frame();
    return true;
  }
  App& app() { return h_->app(); }
  session::Session& s() { return app().session(); }
  ResolumeLink& link() { return test::staged_link(app()); }
  std::vector<project::ScreenConfig>& screens() { return s().project.screens; }
  // Gives an empty string when no message is up, so a comparison fails plainly instead of
  // dereferencing nothing.
  std::string toast() const { return h_->app().notifier().toast() ? h_->app().notifier().toast()->shown() : std::string(); }
  // Writing the same name again with a later time plays a new save by Resolume. The time is
  // stamped after the write, because writing sets the file's time to the machine's clock.
  fs::path xml(const std::string& name, const std::vector<XmlScreen>& setup, int time = 0,
               std::array<std::uint64_t, 2> comp = {1920, 1080}) {
    const fs::path path = dir_ / name;
    write_text(path, test::advanced_output_xml(setup, false, comp));
    set_time(path, time);
    return path;
  }
  // The labels run from the oldest step to the newest, so back() is the last thing done.
  std::vector<std::string> undo_labels() const {
    std::vector<std::string> out;
    for (const auto& step : h_->app().objects().editor().undo.undo_steps()) out.push_back(step.label);
    return out;
  }
  // Imports and applies `path` for all screens (the links as assigned).
  void link_all(const fs::path& path) {
    // The import fills the proposed links and the apply writes them into the screens. A failed
    // assertion leaves only this helper, so the tests check the resulting values themselves.
    ASSERT_TRUE(app().resolume().import_xml(path));
    app().resolume().apply_links();
  }

  test::TempDir dir_{"reslink"};
  test::TempDir home_{"reslink-home"};
  std::unique_ptr<test::AppHarness> h_;
};

TEST_F(ResolumeLinkTest, ImportLinksByNameKeepsOldLinksAndLeavesTheScreens) {
  ASSERT_TRUE(start({screen("LED trái 1"), screen("LED phải"), screen("Màn giữa")}));
  const fs::path path = xml("a.xml", three_slices());
  const auto before = screens();
  ASSERT_TRUE(app().resolume().import_xml(path));
  // The names match across languages and number styles: "LED trái 1" finds "Left 01", "LED phải"
  // finds "Right" and "Màn giữa" finds "Center", at indices 0, 1 and 2.
  EXPECT_EQ(link().links, (std::vector<std::optional<std::size_t>>{0, 1, 2}));
  EXPECT_EQ(toast(), "Đọc được 3 slice từ Resolume, tự gán 3 màn");
  EXPECT_EQ(screens(), before) << "an import changes no screen";
  EXPECT_EQ(link().xml_path, path);

  // A kept unique id wins over the names.
  screens()[0].slice = "S / gone";
  // Id 13 belongs to "Center", index 2, while the screen's own name would lead to index 0 and the
  // stored slice name exists nowhere. The result 2 can only come from the id.
  screens()[0].slice_id = 13;
  ASSERT_TRUE(app().resolume().import_xml(path));
  EXPECT_EQ(link().links[0], std::optional<std::size_t>(2));
}

// The mode follows a strict majority of the linked screens. Unlinked ones do not count: with {1,
// 0, -1} one of two is from the output, which is not more than half, so the comp mode wins. With
// nothing linked the mode stays as it was.
TEST_F(ResolumeLinkTest, ImportGuessesTheSourceModeFromTheLinkedScreens) {
  struct Case {
    std::vector<int> linked_out;  // per screen: -1 unlinked, 0 comp, 1 output
    bool start_mode;
    bool expected;
  };
  const std::vector<Case> cases{
      {{1, 1, 0}, false, true},   // 2 of 3 from the output
      {{1, 0, -1}, true, false},  // 1 of 2
      {{-1, -1, -1}, true, true},  // nothing linked: kept
  };
  ASSERT_TRUE(start({screen("LED trái 1"), screen("LED phải"), screen("Màn giữa")}));
  const fs::path path = xml("a.xml", three_slices());
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < 3; ++i) {
      // Without a slice name the screen counts as unlinked; slice_out, false here for both -1 and
      // 0, does not tell the two apart.
      screens()[i].slice = c.linked_out[i] < 0 ? std::nullopt : std::optional<std::string>("S / Right");
      screens()[i].slice_out = c.linked_out[i] == 1;
    }
    // In the first two cases the starting mode is the opposite of the expected one, so an import
    // that left the mode alone would fail them.
    link().from_output = c.start_mode;
    ASSERT_TRUE(app().resolume().import_xml(path));
    EXPECT_EQ(link().from_output, c.expected);
  }
}

TEST_F(ResolumeLinkTest, FailedImportsKeepTheOldSetUp) {
  ASSERT_TRUE(start({screen("LED trái 1")}));
  const fs::path good = xml("a.xml", three_slices());
  ASSERT_TRUE(app().resolume().import_xml(good));
  // A copy, compared after each failure: a file that cannot be used must leave the set-up of the
  // last good import whole, not half replaced.
  const auto setup = link().setup;

  const fs::path broken = dir_ / "broken.xml";
  // The text stops with its elements still open, so the XML parser itself has to refuse it.
  write_text(broken, "<ScreenSetup><screens><Screen name=\"x\">");
  EXPECT_FALSE(app().resolume().import_xml(broken));
  ASSERT_TRUE(link().status);
  EXPECT_FALSE(link().status->shown().empty());
  EXPECT_TRUE(toast().starts_with("Lỗi đọc XML Resolume: ")) << toast();
  EXPECT_EQ(link().setup, setup);
  EXPECT_EQ(link().xml_path, good);

  const fs::path empty = dir_ / "empty.xml";
  // The trailing 0 leaves out the DMX slices that the writer otherwise adds, which makes this file
  // truly empty. The same screen written through xml() below keeps them and gets the other
  // message.
  write_text(empty, test::advanced_output_xml({XmlScreen{.name = "S", .name_param = "S"}}, false, {1920, 1080}, 0));
  EXPECT_FALSE(app().resolume().import_xml(empty));
  EXPECT_EQ(link().status->shown(), "File XML không có slice nào.");
  EXPECT_EQ(toast(), "File XML không có slice nào.");
  EXPECT_EQ(link().setup, setup);

  // DMX slices alone: the set-up is read, but nothing in it has a screen.
  const fs::path dmx_only = xml("dmx.xml", {XmlScreen{.name = "S", .name_param = "S"}});
  EXPECT_FALSE(app().resolume().import_xml(dmx_only));
  // The reason appears both in the link's status and as a message, and it differs from the one for
  // an empty file.
  EXPECT_EQ(link().status->shown(), "File XML chỉ có slice DMX — slice DMX không nằm trên màn hình nào.");
  EXPECT_EQ(toast(), "File XML chỉ có slice DMX — slice DMX không nằm trên màn hình nào.");
  EXPECT_EQ(link().setup, setup);
}

TEST_F(ResolumeLinkTest, ApplyIsOneUnmergedStepAndSetsTheCompSizeInCompMode) {
  ASSERT_TRUE(start({screen("LED trái 1"), screen("LED phải"), screen("Màn giữa")}));
  s().project.source = project::TestPattern{};
  // The comp size lies outside the accepted range on both sides to show the limits: 100000 is
  // brought down to 16384 and 10 up to 16.
  const fs::path path = xml("a.xml", three_slices(), 0, {100000, 10});
  ASSERT_TRUE(app().resolume().import_xml(path));
  // Counted after the import, so the difference below belongs to the apply and the push alone.
  const std::size_t steps = undo_labels().size();
  app().resolume().apply_links();
  EXPECT_EQ(s().project.comp_size, (std::array<std::uint32_t, 2>{16384, 16}));
  EXPECT_EQ(screens()[1].rect, (std::array<float, 4>{1300, 0, 600, 400}));
  EXPECT_EQ(screens()[1].slice, std::optional<std::string>("S / Right"));
  EXPECT_EQ(screens()[1].slice_id, std::optional<std::uint64_t>(12));
  EXPECT_EQ(s().project.resolume_xml, path);
  EXPECT_EQ(toast(), "Đã gán 3 màn theo Resolume");
  // A full success closes the window.
  EXPECT_FALSE(app().panels().window<ResolumeWindow>().open);
  // A push with the label the apply used would be merged if the apply had left its step open. Two
  // more labels than before show that it stands as a step of its own.
  app().push_undo(i18n::tr("Nhập slice Resolume"));
  const std::vector<std::string> labels = undo_labels();
  ASSERT_EQ(labels.size(), steps + 2) << "the next push with the same label is a step of its own";
  EXPECT_EQ(labels[steps], "Nhập slice Resolume");

  // The output mode leaves the comp size.
  s().project.comp_size = {1920, 1080};
  link().from_output = true;
  app().resolume().apply_links();
  EXPECT_EQ(s().project.comp_size, (std::array<std::uint32_t, 2>{1920, 1080}));
  EXPECT_TRUE(screens()[1].slice_out);
}

// An undo of an apply puts back the comp the walls were cut from and the
// file followed before it (another file, then none): a later save of the
// file undone changes nothing, the file given back is followed. Redo sets
// them again, and an undo of the follow's own step takes its comp size back
// too.
TEST_F(ResolumeLinkTest, UndoOfAnApplyRestoresTheCompAndTheFollowedFile) {
  using Size = std::array<std::uint32_t, 2>;
  ASSERT_TRUE(start({screen("LED trái 1"), screen("LED phải"), screen("Màn giữa")}));
  s().project.comp_size = {1920, 1080};
  // Copies are taken at three points (unlinked, on a.xml, on b.xml), and each undo or redo below
  // has to land on one of them exactly.
  const auto unlinked = screens();
  const fs::path first = xml("a.xml", three_slices(0), 100, {3000, 2000});
  link_all(first);
  ASSERT_EQ(s().project.comp_size, (Size{3000, 2000}));
  const auto on_first = screens();
  const fs::path tall = xml("b.xml", three_slices(40), 100, {4000, 8800});
  link_all(tall);
  ASSERT_EQ(s().project.comp_size, (Size{4000, 8800}));
  ASSERT_EQ(s().project.resolume_xml, tall);
  // An apply switches the automatic pixel map layout off; the undo steps further down have to
  // bring it back.
  ASSERT_FALSE(app().documents().pixel_map_layout().automatic());
  const auto on_tall = screens();

  // False undoes and true redoes. The screens, the comp size and the followed path have to come
  // back together, or the walls would be cut from the wrong comp.
  app().objects().undo_redo(false);
  EXPECT_EQ(screens(), on_first);
  EXPECT_EQ(s().project.comp_size, (Size{3000, 2000}));
  EXPECT_EQ(s().project.resolume_xml, first);
  // b.xml is saved again while a.xml is the followed file. Two seconds are longer than the 1.5 s
  // between checks, so a check does run and must leave this save alone.
  xml("b.xml", three_slices(80), 200, {5000, 8800});
  h_->advance(2.0);
  h_->frame();
  EXPECT_EQ(screens(), on_first) << "the file undone is no longer followed";
  EXPECT_EQ(s().project.comp_size, (Size{3000, 2000}));

  // Automatic is set by hand between the undo and the redo. The redo clears it, and the next undo
  // has to return the mode that held just before that redo.
  app().documents().pixel_map_layout().laid_out_automatically();  // as a new model's automatic layout leaves it
  app().objects().undo_redo(true);
  EXPECT_FALSE(app().documents().pixel_map_layout().automatic());
  app().objects().undo_redo(false);
  EXPECT_TRUE(app().documents().pixel_map_layout().automatic()) << "the layout mode the apply cleared";
  // The second undo goes back past the first apply, to a project that followed no file.
  app().objects().undo_redo(false);
  EXPECT_EQ(screens(), unlinked);
  EXPECT_EQ(s().project.comp_size, (Size{1920, 1080}));
  EXPECT_EQ(s().project.resolume_xml, std::nullopt);

  // Two redos pass through the a.xml state to b.xml as it was applied, 4000 × 8800, not as it has
  // been saved since.
  app().objects().undo_redo(true);
  app().objects().undo_redo(true);
  EXPECT_EQ(screens(), on_tall);
  EXPECT_EQ(s().project.comp_size, (Size{4000, 8800}));
  EXPECT_EQ(s().project.resolume_xml, tall);

  // Followed again: the save made meanwhile is taken, comp size and all.
  h_->advance(2.0);
  h_->frame();
  ASSERT_EQ(undo_labels().back(), "Cập nhật từ Resolume");
  EXPECT_EQ(screens()[0].rect[0], 80.0f);
  EXPECT_EQ(s().project.comp_size, (Size{5000, 8800}));
  app().objects().undo_redo(false);
  EXPECT_EQ(screens(), on_tall);
  EXPECT_EQ(s().project.comp_size, (Size{4000, 8800}));
}

// Slices parked off their 800 × 600 outputs by more than their own size
// (a real 27-slice set-up of a 4000 × 8800 comp) all link, from the comp
// and from the output.
TEST_F(ResolumeLinkTest, ASetUpWhoseSlicesOverhangTheirOutputsLinksWhole) {
  std::vector<project::ScreenConfig> list;
  // The names run from "LED 1" to "LED 27", and the loop below expects screen i on slice i of the
  // set-up, so the numbers have to be matched in order and not merely as text.
  for (int n = 1; n <= 27; ++n) list.push_back(screen("LED " + std::to_string(n)));
  ASSERT_TRUE(start(std::move(list)));
  const std::vector<XmlScreen> setup = test::overhanging_outputs_setup();
  const fs::path path = xml("tall.xml", setup, 0, {4000, 8800});
  ASSERT_TRUE(app().resolume().import_xml(path));
  EXPECT_EQ(toast(), "Đọc được 27 slice từ Resolume, tự gán 27 màn");
  // The comp mode runs first and sets 4000 × 8800; the output mode then has to leave that size as
  // it is.
  for (const bool from_output : {false, true}) {
    link().from_output = from_output;
    app().resolume().apply_links();
    EXPECT_TRUE(toast().starts_with("Đã gán 27 màn")) << toast();
    // The message would contain this word if slices had been reported as unusable.
    EXPECT_EQ(toast().find("hỏng"), std::string::npos) << toast();
    EXPECT_EQ(s().project.comp_size, (std::array<std::uint32_t, 2>{4000, 8800}));
    for (std::size_t i = 0; i < 27; ++i) {
      // The 27 slices lie in three screens of nine, so i = 13 is screen 1, slice 4.
      const XmlSlice& slice = setup[i / 9].slices[i % 9];
      const test::XmlQuad& q = from_output ? slice.output : slice.input;
      EXPECT_EQ(screens()[i].slice_id, std::optional<std::uint64_t>(slice.id)) << i;
      EXPECT_EQ(screens()[i].slice_out, from_output) << i;
      // The area starts at the first corner of the chosen quad. It is 400 × 300 in the output and
      // three times that, 1200 × 900, in the comp.
      EXPECT_EQ(screens()[i].rect, (std::array<float, 4>{q[0][0], q[0][1], 400.0F * (from_output ? 1 : 3),
                                                          300.0F * (from_output ? 1 : 3)}))
          << i;
    }
  }
}

// An apply that would link no screen changes nothing: the comp size, the
// screens, the undo list and the open window stay, and the message says so.
TEST_F(ResolumeLinkTest, AnApplyThatLinksNothingSaysSoAndChangesNothing) {
  // Neither name resembles Left, Right or Center, so the import succeeds but leaves both screens
  // without a link.
  ASSERT_TRUE(start({screen("Wing"), screen("Floor")}));
  const fs::path path = xml("a.xml", three_slices(), 0, {4000, 2000});
  ASSERT_TRUE(app().resolume().import_xml(path));
  ASSERT_EQ(link().links, (std::vector<std::optional<std::size_t>>{std::nullopt, std::nullopt}));
  // Opened by hand because import_xml is called directly; the check at the end needs a window that
  // the apply could have closed.
  app().panels().window<ResolumeWindow>().open = true;
  const auto before = screens();
  const auto comp = s().project.comp_size;
  const std::size_t steps = undo_labels().size();
  app().resolume().apply_links();
  EXPECT_EQ(toast(), "Chưa gán màn nào: không màn nào được ghép với một slice dùng được — chọn slice cho màn trong "
                     "danh sách rồi bấm Áp dụng.");
  EXPECT_EQ(s().project.comp_size, comp);
  EXPECT_EQ(screens(), before);
  EXPECT_EQ(undo_labels().size(), steps);
  EXPECT_TRUE(app().panels().window<ResolumeWindow>().open);
  // The file is not followed either: a project whose screens take nothing from it has no reason to
  // watch it.
  EXPECT_FALSE(s().project.resolume_xml);
}

TEST_F(ResolumeLinkTest, OutputModeAddsOneCompPerServerScreenOrNamesTheMissingOnes) {
  ASSERT_TRUE(start({screen("Left"), screen("Right")}));
  XmlScreen server{.name = "Screen 1", .name_param = "Screen 1", .device = "OutputDeviceNdi", .device_name = ""};
  server.slices.push_back({.id = 1, .name = "Left", .input = rect_quad(0, 0, 100, 100)});
  server.slices.push_back({.id = 2, .name = "Right", .input = rect_quad(100, 0, 100, 100)});
  const fs::path path = xml("out.xml", {server});

  // No source anywhere: the screens are mapped, the window stays open.
  ASSERT_TRUE(app().resolume().import_xml(path));
  // Set after the import, since an import may choose the mode from the linked screens.
  link().from_output = true;
  app().panels().window<ResolumeWindow>().open = true;
  app().resolume().apply_links();
  EXPECT_EQ(toast(),
            "Đã gán 2 màn. Chưa có nguồn NDI / Syphon cho screen: Screen 1 — thêm trong '➕ Nhiều comp' rồi bấm Áp "
            "dụng lại.");
  // The window stays because the mapping is only half done: the user still has to add the source
  // and apply again.
  EXPECT_TRUE(app().panels().window<ResolumeWindow>().open);
  EXPECT_TRUE(s().project.extra_sources.empty());

  // The stand-in announces the server's output: one comp serves both.
  ::setenv("NDI_LIB_DIR", test::ndi_standin_dir().c_str(), 1);
  test::NdiStandIn standin;
  standin.add_source("HOST (Arena - Screen 1)", "127.0.0.1:5961");
  s().ensure_ndi();
  ::unsetenv("NDI_LIB_DIR");
  ASSERT_TRUE(s().ndi);
  // Sources are found some time after the start, so the frames run until the list has an entry,
  // within a limit that ends the test if none turns up.
  ASSERT_TRUE(h_->run_until([&] { return !s().ndi_source_list()->empty(); }, 2000, std::chrono::seconds(30)));
  app().resolume().apply_links();
  ASSERT_EQ(s().project.extra_sources.size(), 1u);
  EXPECT_EQ(s().project.extra_sources[0], project::CompSource(project::NdiStream{"HOST (Arena - Screen 1)"}));
  // Input 0 is the project's main source and the extra ones count from 1, so extra_sources[0] is
  // input 1. Both screens share it because their slices belong to the same server screen.
  EXPECT_EQ(screens()[0].input, 1u);
  EXPECT_EQ(screens()[1].input, 1u);
  EXPECT_EQ(toast(), "Đã gán 2 màn theo Resolume");
  // Applied again, the comp is found in the list: still one.
  app().resolume().apply_links();
  // A source already in the list is reused; adding one per apply would start another receiver for
  // the same stream each time.
  EXPECT_EQ(s().project.extra_sources.size(), 1u);
  h_.reset();
  standin.set("wake", 1);
}

// The comp an output-mode apply added for the server's output goes with its
// step: the undo stops it and gives the screens their comps back, the redo
// starts it again. A comp added by hand after an apply that added none
// stays through that apply's undo.
TEST_F(ResolumeLinkTest, UndoAndRedoOfAnOutputModeApplyTakeTheAddedCompAlong) {
  ASSERT_TRUE(start({screen("Left"), screen("Right")}));
  s().add_comp(project::TestPattern{});
  // The second screen starts on the extra comp, so an undo that merely reset the inputs to 0 would
  // be caught.
  screens()[1].input = 1;
  XmlScreen server{.name = "Screen 1", .name_param = "Screen 1", .device = "OutputDeviceNdi", .device_name = ""};
  server.slices.push_back({.id = 1, .name = "Left", .input = rect_quad(0, 0, 100, 100)});
  server.slices.push_back({.id = 2, .name = "Right", .input = rect_quad(100, 0, 100, 100)});
  const fs::path path = xml("out.xml", {server});
  ::setenv("NDI_LIB_DIR", test::ndi_standin_dir().c_str(), 1);
  test::NdiStandIn standin;
  standin.add_source("HOST (Arena - Screen 1)", "127.0.0.1:5961");
  s().ensure_ndi();
  ::unsetenv("NDI_LIB_DIR");
  ASSERT_TRUE(s().ndi);
  ASSERT_TRUE(h_->run_until([&] { return !s().ndi_source_list()->empty(); }, 2000, std::chrono::seconds(30)));

  ASSERT_TRUE(app().resolume().import_xml(path));
  link().from_output = true;
  // Taken after the import and before the apply, this is the state each undo below has to reach.
  const auto screens_before = screens();
  const auto comps_before = s().project.extra_sources;
  app().resolume().apply_links();
  const project::CompSource ndi = project::NdiStream{"HOST (Arena - Screen 1)"};
  ASSERT_EQ(s().project.extra_sources, (std::vector<project::CompSource>{project::TestPattern{}, ndi}));
  // The test pattern already holds input 1, so the added stream becomes input 2.
  ASSERT_EQ(screens()[0].input, 2u);
  const auto screens_after = screens();
  const auto comps_after = s().project.extra_sources;
  // The running receivers follow the list: one per comp, started for its source.
  const auto running = [&](const std::vector<project::CompSource>& comps) {
    if (s().comp_inputs.size() != comps.size()) return false;
    for (std::size_t i = 0; i < comps.size(); ++i) {
      if (s().comp_inputs[i].source != comps[i] || !s().comp_inputs[i].input) return false;
    }
    return true;
  };
  ASSERT_TRUE(running(comps_after));

  // The second round shows that a redo leaves the step able to be undone again, with the comp
  // stopped and started each time.
  for (int round = 0; round < 2; ++round) {
    app().objects().undo_redo(false);
    EXPECT_EQ(screens(), screens_before) << round;
    EXPECT_EQ(s().project.extra_sources, comps_before) << round;
    EXPECT_TRUE(running(comps_before)) << round;
    app().objects().undo_redo(true);
    EXPECT_EQ(screens(), screens_after) << round;
    EXPECT_EQ(s().project.extra_sources, comps_after) << round;
    EXPECT_TRUE(running(comps_after)) << round;
  }

  // Applied again, the comp is found in the list: a step without comps,
  // whose undo keeps the comp added by hand since.
  app().resolume().apply_links();
  ASSERT_EQ(s().project.extra_sources, comps_after);
  s().add_comp(project::NoSignal{});
  // Three comps now: the test pattern, the stream and the one added by hand. The undo and redo
  // below must not cut the list back to the two it had at the apply.
  const auto with_own = s().project.extra_sources;
  app().objects().undo_redo(false);
  // The repeated apply mapped the screens to the same values, so undoing it shows no difference in
  // them.
  EXPECT_EQ(screens(), screens_after);
  EXPECT_EQ(s().project.extra_sources, with_own);
  app().objects().undo_redo(true);
  EXPECT_EQ(s().project.extra_sources, with_own);
  h_.reset();
  standin.set("wake", 1);
}

TEST_F(ResolumeLinkTest, FollowTakesSavesAtTheChecksAndKeepsLostScreens) {
  ASSERT_TRUE(start({screen("LED trái 1"), screen("LED phải"), screen("Màn giữa")}));
  const fs::path path = xml("a.xml", three_slices(0), 100);
  link_all(path);
  h_->advance(2.0);
  // This fixes the time of the last check; the waits below are counted from here.
  h_->frame();  // a check with nothing new
  const std::size_t steps = undo_labels().size();

  // Moved under a new time: taken at the first check 1.5 s after the last.
  xml("a.xml", three_slices(40), 200);
  h_->advance(1.0);
  h_->frame();
  // The file is already new, but only 1.0 s has passed since the last check.
  EXPECT_EQ(screens()[0].rect[0], 0.0f) << "no check within 1.5 s";
  h_->advance(0.6);
  // 1.0 + 0.6 = 1.6 s after the last check, so this frame reads the file.
  h_->frame();
  EXPECT_EQ(screens()[0].rect[0], 40.0f);
  // One screen is counted, not three: only the first slice moved, and the others got the rects
  // they already had.
  EXPECT_EQ(toast(), "↻ Resolume vừa lưu Advanced Output: cập nhật 1 màn");
  ASSERT_EQ(undo_labels().size(), steps + 1);
  EXPECT_EQ(undo_labels().back(), "Cập nhật từ Resolume");

  // A slice deleted 0.5 s after a check: the next check takes it, and the
  // screen keeps its area.
  h_->advance(0.5);
  std::vector<XmlScreen> two = three_slices(40);
  // Index 1 is "Right", the slice of the second screen. The slice kept at 40 gives no change, so
  // the message says 0 updated and 1 lost.
  two[0].slices.erase(two[0].slices.begin() + 1);
  xml("a.xml", two, 300);
  const auto right = screens()[1].rect;
  h_->advance(1.1);
  // 0.5 + 1.1 = 1.6 s since the last check. The save in between did not start the interval again.
  h_->frame();
  EXPECT_EQ(toast(), "↻ Resolume vừa lưu Advanced Output: cập nhật 0 màn · 1 màn không còn slice (giữ vùng cũ)");
  EXPECT_EQ(screens()[1].rect, right);
  // The stored link stays with the area, so the screen still names the slice it had.
  EXPECT_TRUE(screens()[1].slice);

  // Garbage under the old time is not read; under a new one it changes
  // nothing and is read again at the next check.
  const std::size_t now_steps = undo_labels().size();
  write_text(path, "<garbage");
  // The time already taken, 300, is put back after the write. The file looks unchanged, so its
  // content is not read.
  set_time(path, 300);
  h_->advance(2.0);
  h_->frame();
  write_text(path, "<garbage");
  set_time(path, 400);
  h_->advance(2.0);
  h_->frame();
  EXPECT_EQ(undo_labels().size(), now_steps);
  // A good file with the time of the failed one. It is taken only because a failed read does not
  // record that time as done.
  xml("a.xml", three_slices(80), 400);  // the same time as the garbage
  h_->advance(2.0);
  h_->frame();
  EXPECT_EQ(screens()[0].rect[0], 80.0f) << "a failed read is retried";
}

TEST_F(ResolumeLinkTest, WithoutFollowOnlyTheRematchRemaps) {
  ASSERT_TRUE(start({screen("LED trái 1"), screen("LED phải"), screen("Màn giữa")}));
  const fs::path path = xml("a.xml", three_slices(0), 100);
  link_all(path);
  // Switched off before the new save. The 3 seconds below cover the check interval twice over, so
  // the unchanged rect is not a matter of waiting too briefly.
  s().project.resolume_auto = false;
  xml("a.xml", three_slices(40), 200);
  h_->advance(3.0);
  h_->frame();
  EXPECT_EQ(screens()[0].rect[0], 0.0f);
  // A rematch asked for directly reads the file whether or not it is followed, and does not switch
  // the follow on.
  app().resolume().rematch();
  EXPECT_EQ(screens()[0].rect[0], 40.0f);
  EXPECT_FALSE(s().project.resolume_auto);
}

TEST_F(ResolumeLinkTest, AnOpenedProjectWithStaleRectsIsRemappedOnItsFirstFrame) {
  const fs::path path = xml("a.xml", three_slices(25), 100);
  std::vector<project::ScreenConfig> stale{screen("LED trái 1"), screen("LED phải")};
  // The first screen stores a name and an id, the second only a name; both have to be found. Their
  // rects still have the helper's 0, 0, 100 × 100.
  stale[0].slice = "S / Left 01";
  stale[0].slice_id = 11;
  stale[1].slice = "S / Right";
  ASSERT_TRUE(start(stale, path));
  EXPECT_EQ(screens()[0].rect, (std::array<float, 4>{25, 0, 600, 400}));
  EXPECT_EQ(screens()[1].rect, (std::array<float, 4>{1300, 0, 600, 400}));
  EXPECT_EQ(undo_labels().back(), "Cập nhật từ Resolume");

  // Another project resets the link state: its links are checked anew.
  link().links = {0, 1};
  app().documents().apply_project(project::Project{}, std::nullopt);
  EXPECT_FALSE(link().setup);
  EXPECT_TRUE(link().links.empty());
  // Without a time of a last check, the new project does not wait out the interval begun by the
  // old one.
  EXPECT_FALSE(link().checked_at);
}

TEST_F(ResolumeLinkTest, WindowListsTheHomesFilesAndRescansAtMostEvery5s) {
  // Both places are needed: the set-up in use lies under Preferences and the presets under
  // Presets/Advanced Output. The labels below tell them apart by folder.
  const fs::path arena = home_.path() / "Documents" / "Resolume Arena";
  write_text(arena / "Preferences" / "AdvancedOutput.xml", test::advanced_output_xml(three_slices(), true));
  write_text(arena / "Presets" / "Advanced Output" / "Stage2.xml", test::advanced_output_xml(three_slices()));
  ASSERT_TRUE(start({screen("LED trái 1")}));
  // Scans the folders, opens the window and loads a file if it finds one, so the frame below
  // already shows a choice in the box.
  app().resolume().reimport_xml();
  h_->frame();
  ASSERT_EQ(link().files.size(), 2u);
  EXPECT_EQ(resolume_ui::file_label(link().files[0]), "Arena · đang dùng (AdvancedOutput.xml)");
  EXPECT_EQ(resolume_ui::file_label(link().files[1]), "Arena · preset: Stage2");
  EXPECT_TRUE(h_->recorder().find("Arena · đang dùng (AdvancedOutput.xml)", ui::ItemKind::Combo)) << "the newest was loaded";

  // A third file appears: a reopen within 5 s does not see it, "↻" does.
  write_text(arena / "Presets" / "Advanced Output" / "Stage3.xml", test::advanced_output_xml(three_slices()));
  // Four seconds are inside the 5 s limit, so the reopened window shows the list of the last scan.
  // The button scans whatever the time.
  h_->advance(4.0);
  app().resolume().reimport_xml();
  EXPECT_EQ(link().files.size(), 2u);
  ASSERT_TRUE(h_->click("↻"));
  EXPECT_EQ(link().files.size(), 3u);
}

TEST_F(ResolumeLinkTest, WindowWithNothingFoundExplainsWhereTheFileIs) {
  ASSERT_TRUE(start({screen("A")}));
  app().resolume().reimport_xml();
  h_->frame();
  // With no file in the home the window opens without a set-up, and the box shows its placeholder
  // instead of a file name.
  EXPECT_FALSE(link().setup);
  const ui::RecordedItem* combo = h_->recorder().find("— chưa chọn —", ui::ItemKind::Combo);
  ASSERT_TRUE(combo);
  EXPECT_TRUE(h_->recorder().drew(
      "Resolume lưu setup đang dùng ở Documents/Resolume Arena/Preferences/AdvancedOutput.xml (Arena ghi file khi lưu "
      "/ khi thoát), preset ở Presets/Advanced Output."));
  // The list of the open box is drawn in the next frame, hence the frame before its entries are
  // checked.
  ASSERT_TRUE(h_->click_at(centre(combo->rect)));
  h_->frame();
  EXPECT_TRUE(h_->recorder().drew("Không thấy thư mục Documents/Resolume Arena trên máy này"));
  EXPECT_TRUE(h_->item("📂 Chọn file khác…"));
}

TEST(ResolumeMarks, SliceMarksAndEntries) {
  struct Case {
    resolume::Slice slice;
    std::string marks;
  };
  // The quad's top edge climbs 10 over 290, about 2°, while the stored orientation is 12° in
  // radians. The expected "↻12.0°" shows that the angle comes from the orientation field.
  resolume::Slice turned;
  turned.screen_name = "S";
  turned.name = "A";
  turned.input_quad = {{{10, 20}, {300, 30}, {290, 220}, {0, 210}}};
  turned.input_bounds = {10, 20, 300, 200};
  turned.input_orientation = 12.0f * 3.14159265f / 180.0f;
  // Keeps the 12° orientation but has corners within 0.005 of an upright rectangle. No mark is
  // expected, so the quad decides whether there is a turn and the orientation only how large it
  // is.
  resolume::Slice almost = turned;
  almost.input_quad = {{{0, 0}, {100, 0.005f}, {100, 50}, {0.004f, 50}}};
  // A polygon that also has a mask shows the polygon sign alone; the mask sign appears only for
  // the next slice, which is no polygon.
  resolume::Slice poly = almost;
  poly.polygon = true;
  poly.masks.resize(1);
  resolume::Slice masked = almost;
  masked.masks.resize(1);
  // Two notes at once: the slice takes its picture from a layer and is switched off, and both have
  // to appear in this order.
  resolume::Slice layer = almost;
  layer.source = "2:1";
  layer.enabled = false;
  const std::vector<Case> cases{
      {turned, "↻12.0°"}, {almost, ""}, {poly, "▱"}, {masked, "◐"}, {layer, "⚠ layer (tắt)"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolume_ui::slice_label(c.slice), c.marks);
  EXPECT_EQ(resolume_ui::slice_entry(turned), "S / A  [10,20 300×200] ↻12.0°");

  resolume::ScreenSetup setup;
  // A disabled screen is left out of the labels, and one without a known output gets a dash in
  // place of the device.
  setup.screens = {{.name = "Screen 1", .output = resolume::OutputDevice::Ndi},
                   {.name = "Off", .enabled = false},
                   {.name = "Screen 2"}};
  EXPECT_EQ(resolume_ui::output_labels(setup), (std::vector<std::string>{"Screen 1 (NDI)", "Screen 2 (—)"}));
  setup.slices = {turned, layer};
  // Four links over two slices: the empty one and the 7, which lies past the end, are skipped. The
  // rest keep the order of the links, so slice 1 comes before slice 0.
  const std::vector<std::optional<std::size_t>> links{1, std::nullopt, 7, 0};
  const auto items = resolume_ui::linked_items(links, setup);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], &setup.slices[1]);
  EXPECT_EQ(items[1], &setup.slices[0]);
  std::vector<std::uint32_t> held;
  // Counts per slice how many links point at it: 0, 0, 1 over two slices gives 2 and 1.
  resolume_ui::held_counts(std::vector<std::optional<std::size_t>>{0, 0, 1}, 2, held);
  EXPECT_EQ(held, (std::vector<std::uint32_t>{2, 1}));
}

TEST(ResolumeMarks, CornerPinTurn) {
  project::ScreenConfig c;
  c.rect = {0, 0, 100, 100};
  EXPECT_FALSE(resolume_ui::corner_pin_turn(c)) << "no pin";
  // The top edge drops by 0.005 over its length, half of the 0.01 that still counts as upright.
  c.quad = {{{0.1f, 0.1f}, {0.9f, 0.105f}, {0.9f, 0.9f}, {0.1f, 0.9f}}};
  EXPECT_FALSE(resolume_ui::corner_pin_turn(c)) << "within 0.01 of upright";
  // The second corner lies 0.8 to the right and 0.8 · tan 12°, about 0.17, down, so the top edge
  // alone makes 12°. The other corners are uneven on purpose. The rect is square, so the angle is
  // the same in fractions and in pixels.
  const float t = std::tan(12.0f * 3.14159265f / 180.0f);
  c.quad = {{{0.0f, 0.0f}, {0.8f, 0.8f * t}, {0.7f, 1.0f}, {0.0f, 0.9f}}};
  ASSERT_TRUE(resolume_ui::corner_pin_turn(c));
  EXPECT_NEAR(*resolume_ui::corner_pin_turn(c), 12.0f, 0.01f);
}

TEST(ResolumeMarks, LinksFollowTheirScreensAcrossADelete) {
  std::vector<project::ScreenConfig> screens{screen("A"), screen("B"), screen("C")};
  // The values 5, 6 and 7 differ from the positions 0, 1 and 2, so a result that mixed up indices
  // and links would show.
  std::vector<std::optional<std::size_t>> links{5, 6, 7};
  std::vector<std::vector<project::ScreenRule>> rules;
  // The rules as they were before the delete are what identifies a screen: B's are gone from the
  // new list, so its link 6 is dropped and 7 moves up with C.
  for (const auto& c : screens) rules.push_back(c.rules);
  screens.erase(screens.begin() + 1);
  resolume_ui::align_links(links, rules, screens);
  EXPECT_EQ(links, (std::vector<std::optional<std::size_t>>{5, 7}));
  screens.push_back(screen("D"));
  // D has no earlier rules to match and begins without a link.
  resolume_ui::align_links(links, rules, screens);
  EXPECT_EQ(links, (std::vector<std::optional<std::size_t>>{5, 7, std::nullopt}));
}

TEST_F(ResolumeLinkTest, WindowGridCountsWarnsAndDimsHeldSlices) {
  ASSERT_TRUE(start({screen("LED trái 1"), screen("LED phải"), screen("Màn giữa")}));
  std::vector<XmlScreen> setup = three_slices();
  setup[0].name = setup[0].name_param = "Screen 1";
  setup[0].device = "OutputDeviceNdi";
  // One slice takes its picture from a layer and the other is warped, so each of the two warnings
  // has exactly one slice that can cause it.
  setup[0].slices[0].source = "2:1";
  setup[0].slices[1].bezier_offset = 30;
  setup.push_back({.name = "Screen 2", .name_param = "Screen 2", .device = "OutputDeviceNone"});
  ASSERT_TRUE(app().resolume().import_xml(xml("w.xml", setup)));
  // Two screens share slice 0. The count reads 2 of 3, and the layer warning also says 2: it
  // counts links, not distinct slices.
  link().links = {0, 0, std::nullopt};
  app().panels().window<ResolumeWindow>().open = true;
  h_->frame();
  EXPECT_TRUE(h_->recorder().drew("2 / 3 màn đã gán"));
  EXPECT_TRUE(std::any_of(h_->recorder().texts.begin(), h_->recorder().texts.end(),
                          [](const std::string& t) { return t.starts_with("⚠ 2 slice lấy hình từ layer riêng"); }));
  // The warp warning is checked in output mode with a link to slice 1, the one with the bezier
  // offset.
  link().links = {1, std::nullopt, std::nullopt};
  link().from_output = true;
  h_->frame();
  EXPECT_TRUE(std::any_of(h_->recorder().texts.begin(), h_->recorder().texts.end(),
                          [](const std::string& t) { return t.starts_with("⚠ 1 slice bị warp"); }));
  EXPECT_TRUE(h_->recorder().drew(
      "Screen trong Resolume: Screen 1 (NDI), Screen 2 (—). Đặt Output Device của screen là NDI hoặc Syphon để "
      "Velmora Stage nhận được."));

  // Deleting screen 1 of 3 keeps the links of screens 0 and 2.
  link().links = {0, 1, 2};
  // This frame lets the window take note of the three screens and their links. The frame after the
  // erase compares with it and drops link 1 instead of the last one.
  h_->frame();
  screens().erase(screens().begin() + 1);
  h_->frame();
  EXPECT_EQ(link().links, (std::vector<std::optional<std::size_t>>{0, 2}));

  // Picking a slice in a row's list.
  const ui::RecordedItem* combo = h_->recorder().find_id("res_link1");
  ASSERT_TRUE(combo);
  ASSERT_TRUE(h_->click_at(centre(combo->rect)));
  h_->frame();
  // The click on the box opened the list and the frame drew it, so the entry can be clicked only
  // now.
  ASSERT_TRUE(h_->click("— không gán —"));
  h_->frame();
  EXPECT_EQ(link().links, (std::vector<std::optional<std::size_t>>{0, std::nullopt}));
}

// Draws the slice rows of screen 0 in a window of the test's own over the right half of the App,
// so they can be read and clicked without opening the editor around them.
class SliceSectionTest : public ResolumeLinkTest {
 protected:
  bool open_section(std::vector<project::ScreenConfig> list) {
    if (!start(std::move(list))) return false;
    h_->extra_ui = [this] {
      ImGui::SetNextWindowPos(ImVec2(640.0f, 0.0f));
      ImGui::SetNextWindowSize(ImVec2(640.0f, 400.0f));
      ImGui::Begin("slice rows under test", nullptr, ImGuiWindowFlags_NoSavedSettings);
      screen_slice_info(app().session(), 0);
      // Collected over the frames: a click may draw more than one, and a later frame without a
      // change must not erase the report.
      changed_ |= screen_slice_section(app().session(), app(), app().resolume(), app().panels(), 0);
      ImGui::End();
    };
    h_->frame();
    return true;
  }
  bool changed_ = false;
};

TEST_F(SliceSectionTest, InfoRowShowsTheLinkTurnAndMasks) {
  ASSERT_TRUE(open_section({screen("A")}));
  EXPECT_TRUE(h_->recorder().drew("Chưa gán slice Resolume"));
  // With neither a pin nor a mask there is nothing to remove, so the button is not offered.
  EXPECT_FALSE(h_->item("Bỏ xoay / mask"));
  project::ScreenConfig& c = screens()[0];
  c.slice = "S / A";
  c.slice_out = true;
  // A pin exactly on the corners of the area: present, but not turned, so the row must not speak
  // of a rotation.
  c.quad = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  c.masks.resize(2);
  h_->frame();
  EXPECT_TRUE(h_->recorder().drew("🔗 S / A"));
  EXPECT_TRUE(h_->recorder().drew("· output"));
  EXPECT_TRUE(h_->recorder().drew("◐ 2 mask"));
  EXPECT_FALSE(std::any_of(h_->recorder().texts.begin(), h_->recorder().texts.end(),
                           [](const std::string& t) { return t.starts_with("↻ xoay"); }))
      << "an upright pin is no turn";
  c.rect = {0, 0, 100, 100};
  const float t = std::tan(12.0f * 3.14159265f / 180.0f);
  // The top edge falls by tan 12° for each unit to the right, so the row shows 12.0°.
  c.quad = {{{0.0f, 0.0f}, {0.8f, 0.8f * t}, {0.7f, 1.0f}, {0.0f, 0.9f}}};
  h_->frame();
  EXPECT_TRUE(h_->recorder().drew("↻ xoay 12.0°"));
}

TEST_F(SliceSectionTest, UnwarpAndUnlinkAreOneStepEach) {
  ASSERT_TRUE(open_section({screen("A", {5, 6, 70, 80})}));
  project::ScreenConfig& c = screens()[0];
  // One mask on an unlinked screen is enough to bring up the button.
  c.masks.resize(1);
  c.input = 0;
  h_->frame();
  ASSERT_TRUE(h_->click("Bỏ xoay / mask"));
  EXPECT_TRUE(changed_);
  EXPECT_TRUE(c.masks.empty());
  // The area itself stays; only the shape cut inside it goes.
  EXPECT_EQ(c.rect, (std::array<float, 4>{5, 6, 70, 80}));
  EXPECT_EQ(undo_labels().back(), "Bỏ xoay / mask");

  c.slice = "S / A";
  c.slice_id = 4;
  // A new mask goes on the linked screen: the button would be offered again if the link were not
  // what hides it, and the unlink below has something to clear.
  c.masks.resize(1);
  h_->frame();
  EXPECT_FALSE(h_->item("Bỏ xoay / mask")) << "only when unlinked";
  ASSERT_TRUE(h_->click("✖ Bỏ gán"));
  EXPECT_FALSE(c.slice);
  EXPECT_FALSE(c.slice_id);
  EXPECT_TRUE(c.masks.empty());
  // Unlinking clears the name, the id and the masks in one step but leaves the area where Resolume
  // had put it.
  EXPECT_EQ(c.rect, (std::array<float, 4>{5, 6, 70, 80}));
  EXPECT_EQ(undo_labels().back(), "Bỏ gán slice");
  app().objects().undo_redo(false);
  // Read through the accessor again and not through c, since an undo may replace the screens that
  // the reference pointed into.
  EXPECT_EQ(screens()[0].slice, std::optional<std::string>("S / A"));
  EXPECT_EQ(screens()[0].slice_id, std::optional<std::uint64_t>(4));
}

TEST_F(ResolumeLinkTest, HostileFilesAreRefusedUnread) {
  ASSERT_TRUE(start({screen("LED trái 1")}));
  // A FIFO as the followed file: skipped, the frame returns.
  const fs::path fifo = dir_ / "fifo.xml";
  // Opening a FIFO for reading waits until someone writes to it, and nobody does here. An App that
  // opened it would hang in the frame below.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  screens()[0].slice = "S / Left 01";
  s().project.resolume_xml = fifo;
  h_->advance(2.0);
  h_->frame();
  // The rematch reads without waiting for a check, so the direct path has to pass over the FIFO as
  // well.
  app().resolume().rematch();
  // The empty case comes first because back() on an empty list is undefined.
  EXPECT_TRUE(undo_labels().empty() || undo_labels().back() != "Cập nhật từ Resolume");
  EXPECT_FALSE(app().resolume().import_xml(fifo));
  EXPECT_TRUE(toast().starts_with("Lỗi đọc XML Resolume: "));

  // 40 MiB: refused before reading.
  const fs::path big = dir_ / "big.xml";
  { std::ofstream(big) << ""; }
  // Resizing gives the file its 41,943,040 bytes without writing them, so the test stays quick;
  // the size alone has to cause the refusal.
  fs::resize_file(big, std::uintmax_t{40} << 20);
  EXPECT_FALSE(app().resolume().import_xml(big));
  EXPECT_TRUE(toast().starts_with("Lỗi đọc XML Resolume: "));

  // 20,000 slices: the error, no matching.
  const fs::path crowd = dir_ / "many.xml";
  {
    std::ofstream out(crowd);
    out << "<ScreenSetup name=\"s\"><screens><Screen name=\"S\"><layers>\n";
    // Twice the limit of 10,000, each slice well formed and with an id of its own, so nothing but
    // the number can be the reason for the error.
    for (int i = 0; i < 20000; ++i) {
      out << "<Slice uniqueId=\"" << i + 1 << "\"><Params name=\"Common\"><Param name=\"Name\" value=\"x\"/>"
          << "</Params><InputRect><v x=\"0\" y=\"0\"/><v x=\"9\" y=\"0\"/><v x=\"9\" y=\"9\"/>"
          << "<v x=\"0\" y=\"9\"/></InputRect></Slice>\n";
    }
    out << "</layers></Screen></screens></ScreenSetup>\n";
  }
  EXPECT_FALSE(app().resolume().import_xml(crowd));
  EXPECT_EQ(toast(), "Lỗi đọc XML Resolume: more than 10000 slices");
  // No import in this test succeeded, so the link must still have no set-up at all.
  EXPECT_FALSE(link().setup);
}

}  // namespace
}  // namespace tarnis::app
