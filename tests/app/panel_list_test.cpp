// The panel list without a frame: look-ups by class (from a declaration
// alone, as the shell's work does), the open flags, the tab dispatch, the
// window walk in the order of adding, the messages and the teardown order.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/panel.hpp"

namespace tarnis::app {
namespace {

// What the test panels did, in order.
using Log = std::vector<std::string>;

// Looked up below before its definition, as a work file names a window.
class LaterWindow;

// The look-up as a work file writes it: the class is only declared here.
void open_later(PanelList& panels, bool open) { panels.set_open<LaterWindow>(open); }
bool later_open(const PanelList& panels) { return panels.is_open<LaterWindow>(); }

class Recording : public Panel {
 public:
  Recording(Log& log, std::string_view id, Place place) : Panel(id, place), log_(log) {}
  Recording(Log& log, std::string_view id, LeftTab tab) : Panel(id, tab), log_(log) {}
  ~Recording() override { log_.push_back("gone " + std::string(id())); }
  void draw() override { log_.push_back("draw " + std::string(id())); }
  void on_message(PanelMessage message) override {
    log_.push_back("message " + std::string(id()) + " " + std::to_string(static_cast<int>(message)));
  }

 private:
  Log& log_;
};

class LaterWindow final : public Recording {
 public:
  explicit LaterWindow(Log& log) : Recording(log, "later", Place::Window) {}
};
class FirstWindow final : public Recording {
 public:
  explicit FirstWindow(Log& log) : Recording(log, "first", Place::Window) {}
};
class SongsLike final : public Recording {
 public:
  explicit SongsLike(Log& log) : Recording(log, "songs", LeftTab::Songs) {}
};
class FramePart final : public Recording {
 public:
  explicit FramePart(Log& log) : Recording(log, "frame", Place::Frame) {}
};
// Never added.
class Missing final : public Recording {
 public:
  explicit Missing(Log& log) : Recording(log, "missing", Place::Window) {}
};

TEST(PanelList, FindsEachPanelByItsClassAndTabByItsTab) {
  Log log;
  PanelList panels;
  // A window's flag asked for before it exists: nothing happens.
  open_later(panels, true);
  EXPECT_FALSE(later_open(panels));

  FirstWindow& first = panels.add<FirstWindow>(log);
  SongsLike& songs = panels.add<SongsLike>(log);
  LaterWindow& later = panels.add<LaterWindow>(log);
  panels.add<FramePart>(log);

  EXPECT_EQ(panels.find<FirstWindow>(), &first);
  EXPECT_EQ(panels.find<LaterWindow>(), &later);
  EXPECT_EQ(panels.find<Missing>(), nullptr);
  EXPECT_THROW(panels.window<Missing>(), std::logic_error);

  // The flags are each window's own.
  open_later(panels, true);
  EXPECT_TRUE(later.open);
  EXPECT_TRUE(later_open(panels));
  EXPECT_FALSE(first.open);
  panels.window<FirstWindow>().open = true;
  EXPECT_TRUE(first.open);
  open_later(panels, false);
  EXPECT_FALSE(later.open);
  EXPECT_FALSE(panels.is_open<Missing>());

  EXPECT_EQ(panels.tab(LeftTab::Songs), &songs);
  EXPECT_EQ(songs.tab(), LeftTab::Songs);
  EXPECT_EQ(panels.tab(LeftTab::Lights), nullptr);
  EXPECT_FALSE(first.tab().has_value());
}

TEST(PanelList, WalksWindowsInOrderAndSendsToEveryPanel) {
  Log log;
  {
    PanelList panels;
    panels.add<LaterWindow>(log);
    panels.add<SongsLike>(log);
    panels.add<FramePart>(log);
    panels.add<FirstWindow>(log);

    panels.each(Panel::Place::Window, [](Panel& window) { window.draw(); });
    EXPECT_EQ(log, (Log{"draw later", "draw first"}));

    log.clear();
    panels.send(PanelMessage::LedMapInstalled);
    const std::string n = std::to_string(static_cast<int>(PanelMessage::LedMapInstalled));
    EXPECT_EQ(log, (Log{"message later " + n, "message songs " + n, "message frame " + n, "message first " + n}));
    log.clear();
  }
  // Newest first: a panel may hold a reference to one added before it.
  EXPECT_EQ(log, (Log{"gone first", "gone frame", "gone songs", "gone later"}));
}

}  // namespace
}  // namespace tarnis::app
