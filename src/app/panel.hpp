#pragma once
// What every panel of the interface is to the App: a `Panel` with its own
// open flag and id, held in the one `PanelList` (App::panels()). The frame
// driver walks the list's windows in their order, the left panel draws the
// list's tab for the selected LeftTab, and the shell reaches a panel only by
// looking it up (`panels.find<EffectsTab>()`) or by a `PanelMessage` that
// every panel may answer. No ImGui here: the shell's work may name a window
// (`panels.set_open<ResolumeWindow>(true)`) from a forward declaration.
//
// How to add a window: derive it from WindowPanel (app/window_panel.hpp,
// which frames it and draws only its contents) in its own header and
// source, taking by reference only what it uses (the session, a service,
// a record), and register it with one line in app_panels.cpp
// (`panels.add<LogWindow>(session(), ui_zoom);`). Windows are drawn after the stage view
// in the order they were added, so a later one opens above an earlier one;
// the order of the added lines is the order on screen. A window the top
// bar shows and hides says so in bar_toggle(); the bar draws no switch of
// its own for it.
//
// A panel asks another for something through the list, by class (a
// forward declaration is enough for its open flag), or through a service
// both take; it never includes another panel's header to call it.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnis::app {

// The left panel's tabs, in declaration order (the display order differs).
enum class LeftTab { LedScreens, Tag, Objects, Render, Audience, Cameras, Lights, Effects, Songs, Cinematic };

// What the shell tells the panels about a change made outside them; each
// panel answers the ones it keeps state for (Panel::on_message).
enum class PanelMessage : std::uint8_t {
  // A button outside the LED Screens tab made its own undo step for the
  // screen list (the Resolume slice rows): the tab takes its copy of the
  // list again, so that its end-of-frame step does not record the change
  // twice.
  ScreensChangedOutside,
  // A new LED map was installed: the pixel map shows the map's picture
  // again, its view fitted.
  LedMapInstalled,
  // The object editor was cleared for another model, the sample stage or
  // another project: the Objects tab's tree search goes with the model it
  // searched.
  ObjectEditorCleared,
};

// A switch of the top bar that shows and hides a panel, as the panel gives
// it: the bar draws each group's switches in the order of the panel list.
struct BarToggle {
  // Where on the bar: after the timeline switch, after the full-screen
  // button, after the zoom button.
  enum class Group : std::uint8_t { Outputs, Panels, Help };
  Group group;
  std::string_view id;     // the widget's id
  std::string_view shown;  // the text as drawn (valid until the panel is asked again)
  std::string_view hover;  // an i18n key of the hover text; empty: none
  float room = 0.0f;       // the width it keeps whatever it reads (0: its text's)
  bool button = false;     // a button that flips the open flag; else a selectable lit while open
};

class Panel {
 public:
  // Where the frame draws a panel.
  enum class Place : std::uint8_t {
    // A floating window: drawn after the stage view, in list order.
    Window,
    // One of the left panel's tabs, drawn inside it while selected.
    Tab,
    // Part of the frame's layout (the pixel map, the export windows): the
    // frame driver draws it at its own step with its area.
    Frame,
  };

  virtual ~Panel() = default;
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // One frame of the panel. A window returns at once while it is closed
  // (some still finish work after their window, as the WiFi window does).
  virtual void draw() = 0;
  // A change made outside the panel (see PanelMessage); most ignore them.
  virtual void on_message(PanelMessage) {}
  // Its switch on the top bar, asked once per frame the bar is drawn; most
  // have none.
  virtual std::optional<BarToggle> bar_toggle() { return std::nullopt; }

  std::string_view id() const { return id_; }
  Place place() const { return place_; }
  // The tab this panel draws (Place::Tab only).
  std::optional<LeftTab> tab() const { return tab_; }

  // The window is shown; its close button and its toggles clear and set it.
  bool open = false;

 protected:
  Panel(std::string_view id, Place place) : id_(id), place_(place) {}
  Panel(std::string_view id, LeftTab tab) : id_(id), place_(Place::Tab), tab_(tab) {}

 private:
  friend class PanelList;
  std::string_view id_;  // a literal: names the panel in logs and look-ups
  Place place_;
  std::optional<LeftTab> tab_;
  const void* kind_ = nullptr;  // PanelList::kind_of<T> of the class it was added as
};

// The App's panels in the order they were added; made by App, destroyed
// newest first before the rest of the shell.
class PanelList {
 public:
  PanelList() = default;
  PanelList(const PanelList&) = delete;
  PanelList& operator=(const PanelList&) = delete;
  ~PanelList() { clear(); }

  // Makes a T from `args` and adds it at the end (windows: on top).
  template <class T, class... Args>
  T& add(Args&&... args) {
    auto made = std::make_unique<T>(std::forward<Args>(args)...);
    T& panel = *made;
    made->kind_ = &kind_of<T>;
    panels_.push_back(std::move(made));
    return panel;
  }

  // The panel added as a T (T may be only declared here); none without one.
  template <class T>
  Panel* panel() const {
    for (const std::unique_ptr<Panel>& p : panels_)
      if (p->kind_ == &kind_of<T>) return p.get();
    return nullptr;
  }
  // The same as a T (T complete where this is asked).
  template <class T>
  T* find() const {
    return static_cast<T*>(panel<T>());
  }
  // The same as a Panel that App always adds (a missing one is a fault).
  template <class T>
  Panel& window() const {
    Panel* p = panel<T>();
    if (p == nullptr) throw std::logic_error("no such panel in the list");
    return *p;
  }
  // The open flag of the window added as a T: false without one; setting it
  // without one does nothing (the shell's work may run before App adds its
  // panels).
  template <class T>
  bool is_open() const {
    const Panel* p = panel<T>();
    return p != nullptr && p->open;
  }
  template <class T>
  void set_open(bool open) {
    if (Panel* p = panel<T>()) p->open = open;
  }

  // The panel drawing left tab `tab`; none without one.
  Panel* tab(LeftTab tab) const {
    for (const std::unique_ptr<Panel>& p : panels_)
      if (p->tab_ == tab) return p.get();
    return nullptr;
  }

  // Every panel in `place`, in list order.
  template <class F>
  void each(Panel::Place place, F&& f) const {
    for (const std::unique_ptr<Panel>& p : panels_)
      if (p->place_ == place) f(*p);
  }

  // Every panel, in list order.
  template <class F>
  void each(F&& f) const {
    for (const std::unique_ptr<Panel>& p : panels_) f(*p);
  }

  // Hands `message` to every panel.
  void send(PanelMessage message) const {
    for (const std::unique_ptr<Panel>& p : panels_) p->on_message(message);
  }

  std::size_t size() const { return panels_.size(); }

  // Destroys the panels, newest first (a panel may hold a reference to an
  // older one).
  void clear() {
    while (!panels_.empty()) panels_.pop_back();
  }

 private:
  // One address per panel class, which names it without needing its
  // definition.
  template <class T>
  static constexpr char kind_of = 0;

  std::vector<std::unique_ptr<Panel>> panels_;
};

}  // namespace tarnis::app
