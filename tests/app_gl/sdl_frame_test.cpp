// The real window's look at a close that arrives while a frame runs, on
// SDL's dummy video driver: it sees the window's close and the quit (the
// one a SIGTERM leaves pending too), nothing else counts, and it takes no
// event out of the queue, so the loop's next poll still gets them all.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/sdl_frame.hpp"

namespace tarnis::app {
namespace {

class SdlFrameCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("close", 0, 0, 64, 48, 0);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  static SDL_Event window_event(Uint32 window_id, Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window_id;
    e.window.event = what;
    return e;
  }
  static SDL_Event key_down() {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_SPACE;
    return e;
  }
  static int queued() { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT); }

  SDL_Window* window_ = nullptr;
};

TEST_F(SdlFrameCloseTest, SeesTheWindowsCloseAndTheQuitAndTakesNothingOut) {
  const Uint32 id = SDL_GetWindowID(window_);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  struct Case {
    std::string name;
    std::vector<SDL_Event> events;
    bool closes;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, false},
      {"input only", {key_down(), window_event(id, SDL_WINDOWEVENT_FOCUS_LOST)}, false},
      {"another window's close", {window_event(id + 100, SDL_WINDOWEVENT_CLOSE)}, false},
      {"this window's close behind input",
       {key_down(), window_event(id, SDL_WINDOWEVENT_MOVED), window_event(id, SDL_WINDOWEVENT_CLOSE)},
       true},
      {"the quit behind input", {key_down(), quit}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (SDL_Event e : c.events) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    const int before = queued();
    SdlFrame frame(window_);
    EXPECT_EQ(frame.close_arrived(), c.closes);
    EXPECT_EQ(frame.close_arrived(), c.closes) << "asked again in the same frame";
    EXPECT_EQ(queued(), before) << "an event was taken out";
    SDL_Event first{};
    if (!c.events.empty()) {
      ASSERT_EQ(SDL_PollEvent(&first), 1);
      EXPECT_EQ(first.type, c.events.front().type) << "the queue's order changed";
    }
  }
}

// SDL's own handler turns SIGTERM into a quit at the next pump: a frame
// that asks sees it without waiting for the loop's next poll.
TEST_F(SdlFrameCloseTest, SeesTheQuitASigtermLeft) {
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &current), 0);
  ASSERT_NE(current.sa_handler, SIG_DFL) << "SDL installed no SIGTERM handler: raising it would end the test";
  ASSERT_NE(current.sa_handler, SIG_IGN);
  SdlFrame frame(window_);
  EXPECT_FALSE(frame.close_arrived());
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_TRUE(frame.close_arrived()) << "a frame that saw none before sees it once it arrived";
  SDL_Event e{};
  ASSERT_EQ(SDL_PollEvent(&e), 1);
  EXPECT_EQ(e.type, SDL_QUIT) << "left in the queue for the loop";
}

}  // namespace
}  // namespace tarnis::app
