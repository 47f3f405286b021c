/*
 * Tests the window life cycle on the headless backend: Window::New runs Layout and CreateControls
 * at once and queues Open for the loop, the runtime keeps the window alive until Close, and Close
 * runs its event once, reports failures and may end the application. TracedWindow appends each
 * event to a shared list, marked by whether the implicit look-up finds it then, so one comparison
 * checks both order and look-up. Further tests cover controls by name and through ControlSlot,
 * peer logging, input dispatch, front-window tracking and runtime exit.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/controls.h"
#include "platform/exceptions.h"
#include "platform/menu.h"
#include "runtime_fixture.h"

namespace platform {
namespace {

using WindowTest = testing::RuntimeTest;
using headless::Log;
using headless::LogWith;

// Function-local static, so every window class and every test share one list; tests clear it first
// because it outlives each test's runtime.
std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}

// Records its events, and whether the implicit look-up finds it at each of them.
class TracedWindow : public Window {
 public:
  // Properties are set from a name-to-value list; Placement is kept and read back as a generic
  // property, and Visible comes from a static flag so a test can build one window hidden.
  void Layout() override {
    Note("Layout");
    SetProperties(*this, {{"Title", String("Traced")},
                          {"Width", std::int64_t{340}},
                          {"Height", std::int64_t{46}},
                          {"Placement", std::int64_t{0}},
                          {"Visible", visibleAtStart}});
  }
  // Builds the single control the tests look up, named tuneBar, before Open runs.
  void CreateControls() override {
    Note("CreateControls");
    auto line = std::make_shared<Line>();
    AddControl("tuneBar", line);
    SetProperties(*line, {{"X1", std::int64_t{105}}, {"LineColor", RGB(0xFF7F00)}});
  }
  void Event_Open() override { Note("Open"); }
  void Event_Close() override {
    Note("Close");
    if (throwOnClose) throw NilObjectException("prefs folder is missing (nil object)");
  }
  // Suffix + means GetImplicitWindow<TracedWindow> returns this very window at that moment; -
  // means it returns another window or none.
  void Note(const char* what) {
    Events().push_back(std::string(what) +
                       (GetImplicitWindow<TracedWindow>().get() == this ? "+" : "-"));
  }
  // Static, so a test sets it before New and restores it right after, or later windows would start
  // hidden.
  static inline bool visibleAtStart = true;
  bool throwOnClose = false;
};

class OtherWindow : public Window {
 public:
  void Event_Open() override { Events().push_back("OtherOpen"); }
};

// Application whose Open is recorded to show it runs ahead of the windows' queued Open events.
class TracedApp : public Application {
 public:
  void Event_Open() override { Events().push_back("AppOpen"); }
};

// Layout and CreateControls run inside New, and Open only once the loop settles. Since Visible is
// true the peer logs a show at once. The runtime holds its own reference: after reset the weak
// pointer still locks, and only Close releases it, with the window still found during its own
// Close event.
TEST_F(WindowTest, BuiltThenOpenedFromTheLoopAndFoundUntilCloseHasEnded) {
  Events().clear();
  EXPECT_EQ(GetImplicitWindow<TracedWindow>(), nullptr);
  auto w = Window::New<TracedWindow>();
  EXPECT_EQ(Events(), (std::vector<std::string>{"Layout+", "CreateControls+"}))
      << "Open must not run before the loop does";
  EXPECT_EQ(GetImplicitWindow<TracedWindow>(), w);
  EXPECT_EQ(GetImplicitWindow<OtherWindow>(), nullptr);
  EXPECT_TRUE(w->IsLive());
  EXPECT_EQ(w->Title(), "Traced");
  EXPECT_EQ(w->Width(), 340);
  ASSERT_NE(w->GetProperty("Placement"), nullptr);
  EXPECT_EQ(std::get<std::int64_t>(*w->GetProperty("Placement")), 0);
  EXPECT_NE(w->Peer(), nullptr);
  EXPECT_EQ(LogWith("window."), std::vector<std::string>{"window.show Traced"});

  Settle();
  EXPECT_EQ(Events().back(), "Open+");

  // Dropping the caller's reference does not end the window: the runtime keeps it.
  std::weak_ptr<TracedWindow> weak = w;
  w.reset();
  ASSERT_FALSE(weak.expired());
  weak.lock()->Close();
  EXPECT_EQ(Events().back(), "Close+") << "the window is found during its Close event";
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(GetImplicitWindow<TracedWindow>(), nullptr);
}

// Open events run in queue order: the application's, registered before the windows, then a's, then
// b's.
TEST_F(WindowTest, OpenEventsRunInTheOrderTheyWereQueued) {
  Events().clear();
  RuntimeRegisterAppObject(std::make_shared<TracedApp>());
  auto a = Window::New<TracedWindow>();
  auto b = Window::New<OtherWindow>();
  Settle();
  EXPECT_EQ(Events(), (std::vector<std::string>{"Layout+", "CreateControls+", "AppOpen", "Open+",
                                                "OtherOpen"}));
}

// Built hidden, the peer logs no show; closing before the loop settles means Open never runs,
// while Close still does.
TEST_F(WindowTest, HiddenAtStartIsNotShownAndClosedBeforeOpenNeverOpens) {
  Events().clear();
  TracedWindow::visibleAtStart = false;
  auto w = Window::New<TracedWindow>();
  TracedWindow::visibleAtStart = true;
  EXPECT_FALSE(w->Visible());
  EXPECT_TRUE(LogWith("window.").empty());
  w->Close();
  Settle();
  EXPECT_EQ(Events(), (std::vector<std::string>{"Layout+", "CreateControls+", "Close+"}));
}

// An exception from Close is reported on stderr under the program's prefix and the close still
// completes, dropping the peer. Later closes, from code or from the backend, run no second Close
// event.
TEST_F(WindowTest, CloseRunsOnceReportsItsExceptionAndIsNeverRefused) {
  Events().clear();
  auto w = Window::New<TracedWindow>();
  w->throwOnClose = true;
  ::testing::internal::CaptureStderr();
  headless::CloseWindow(*w);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("radio: unhandled NilObjectException: prefs folder is missing"),
            std::string::npos)
      << err;
  EXPECT_FALSE(w->IsLive());
  EXPECT_EQ(w->Peer(), nullptr);
  w->Close();
  headless::CloseWindow(*w);
  EXPECT_EQ(std::count(Events().begin(), Events().end(), "Close+"), 1);
}

// Closing the last visible window ends the application even when its Close event failed
// before asking to quit; the exit status then tells of the failure. A window that stays
// visible, or any number of hidden ones, keep it running.
TEST_F(WindowTest, ClosingTheLastVisibleWindowEndsTheApplication) {
  // Per case: whether w's Close throws, whether the second window stays visible, whether closing w
  // must start quitting, and the expected exit status.
  struct Case {
    bool throwOnClose;
    bool otherVisible;
    bool quits;
    int status;
  };
  // First case: w is the last visible window, so closing it quits though TracedWindow's Close
  // never calls Quit, and the throw makes the status 1. Third case: other stays visible, so
  // nothing quits and the status is 0 despite the throw.
  for (const Case c :
       {Case{true, false, true, 1}, Case{false, false, true, 0}, Case{true, true, false, 0}}) {
    SCOPED_TRACE(::testing::Message()
                 << "throw " << c.throwOnClose << " other visible " << c.otherVisible);
    RuntimeInit();
    auto hidden = Window::New<OtherWindow>();
    hidden->Hide();
    auto other = Window::New<OtherWindow>();
    if (!c.otherVisible) other->Hide();
    auto w = Window::New<TracedWindow>();
    w->throwOnClose = c.throwOnClose;
    ::testing::internal::CaptureStderr();
    headless::CloseWindow(*w);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Quitting(), c.quits);
    EXPECT_EQ(RuntimeExit(), c.status);
  }
}

// The quit item closes the windows first; one whose Close event failed makes the exit
// status 1, as the close button would.
TEST_F(WindowTest, QuittingFromTheMenuTellsOfAFailedClose) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    RuntimeInit();
    auto w = Window::New<TracedWindow>();
    w->throwOnClose = fail;
    // A standalone QuitMenuItem in no bar is enough: choosing it still closes w.
    QuitMenuItem quit;
    ::testing::internal::CaptureStderr();
    headless::ChooseMenu(quit);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(w->IsLive());
    EXPECT_EQ(RuntimeExit(), fail ? 1 : 0);
  }
}

// ControlByName returns the same shared pointer each time and null for unknown names. A control
// added after the window is built gets its peer at once, and LoadURL on it reaches the peer's log.
TEST_F(WindowTest, ControlsAreFoundByNameAndGetPeersAlsoWhenAddedLater) {
  auto w = Window::New<TracedWindow>();
  auto line = std::dynamic_pointer_cast<Line>(w->ControlByName("tuneBar"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(w->ControlByName("tuneBar"), line);
  EXPECT_EQ(w->ControlByName("nothing"), nullptr);
  EXPECT_EQ(line->OwnerWindow(), w.get());
  EXPECT_EQ(line->Name(), "tuneBar");
  EXPECT_EQ(line->X1(), 105);
  EXPECT_EQ(line->LineColor(), (Color{0xFF, 0x7F, 0x00}));
  EXPECT_NE(line->Peer(), nullptr);

  auto viewer = std::make_shared<HTMLViewer>();
  w->AddControl("HTMLViewer1", viewer);
  ASSERT_NE(viewer->Peer(), nullptr);
  viewer->LoadURL("http://127.0.0.1:8642/player/player.html#TBS");
  EXPECT_EQ(viewer->URL(), "http://127.0.0.1:8642/player/player.html#TBS");
  EXPECT_EQ(LogWith("web."),
            std::vector<std::string>{"web.load http://127.0.0.1:8642/player/player.html#TBS"});

  // Without a peer (its window gone) the URL is still kept.
  w->Close();
  viewer->LoadURL("http://x/");
  EXPECT_EQ(viewer->URL(), "http://x/");
  // Still one web. entry: the load after Close reached no peer.
  EXPECT_EQ(LogWith("web.").size(), 1u);
}

// ControlSlot<T> looks the name up on the window it is given and yields null when the control
// there is not a T. With two controls of one name the first added wins until it is removed.
TEST_F(WindowTest, ARemovedControlIsNoLongerFoundAndSlotsFollowTheControls) {
  auto w = Window::New<TracedWindow>();
  Control* first = w->FindControl("tuneBar");
  ASSERT_NE(first, nullptr);
  ControlSlot<Line> slot("tuneBar");
  ControlSlot<Canvas> wrongClass("tuneBar");
  EXPECT_EQ(slot.Get(*w), first);
  EXPECT_EQ(slot.Get(*w), first);
  EXPECT_EQ(wrongClass.Get(*w), nullptr);

  // A second control of the same name stays behind the first until the first is removed.
  auto second = std::make_shared<Line>();
  w->AddControl("tuneBar", second);
  EXPECT_EQ(slot.Get(*w), first);
  EXPECT_EQ(w->ControlByName("tuneBar").get(), first);

  std::weak_ptr<Control> removed = first->shared_from_this();
  w->RemoveControl("tuneBar");
  EXPECT_TRUE(removed.expired());  // the window held the only reference
  EXPECT_EQ(w->Controls().size(), 1u);
  EXPECT_EQ(w->FindControl("tuneBar"), second.get());
  // The slot follows the control now under the name, not the one it found before.
  EXPECT_EQ(slot.Get(*w), second.get());
  EXPECT_EQ(second->OwnerWindow(), w.get());

  // The second removal takes the remaining tuneBar and clears its owner and peer; an unknown name
  // is ignored.
  w->RemoveControl("tuneBar");
  w->RemoveControl("nothing");
  EXPECT_EQ(second->OwnerWindow(), nullptr);
  EXPECT_EQ(second->Peer(), nullptr);
  EXPECT_TRUE(w->Controls().empty());
  EXPECT_EQ(w->ControlByName("tuneBar"), nullptr);
  EXPECT_EQ(slot.Get(*w), nullptr);

  // A control added later under the name is found again.
  auto third = std::make_shared<Line>();
  w->AddControl("tuneBar", third);
  EXPECT_EQ(slot.Get(*w), third.get());
}

// The backdrop is kept by pointer: two pictures of the same size and null data are still different
// objects.
TEST_F(WindowTest, BackdropIsTheVeryPictureSet) {
  auto a = std::make_shared<Picture>(15, 34, nullptr);
  auto b = std::make_shared<Picture>(15, 34, nullptr);
  Canvas canvas;
  EXPECT_EQ(canvas.Backdrop(), nullptr);
  canvas.SetBackdrop(a);
  EXPECT_EQ(canvas.Backdrop(), a);
  EXPECT_NE(canvas.Backdrop(), b) << "an equal picture is not the same picture";
  canvas.SetBackdrop(nullptr);
  EXPECT_EQ(canvas.Backdrop(), nullptr);
}

// Each setter sends the whole position to the peer: after SetTop(120) the log shows left still 0,
// after SetLeft(300) both values. A move reported through events::WindowMoved updates Top and
// Left.
TEST_F(WindowTest, PositionAndVisibilityGoToThePeer) {
  auto w = Window::New<TracedWindow>();
  headless::ClearLog();
  w->SetTop(120);
  w->SetLeft(300);
  w->Hide();
  w->Show();
  EXPECT_EQ(LogWith("window."),
            (std::vector<std::string>{"window.move Traced 120 0", "window.move Traced 120 300",
                                      "window.hide Traced", "window.show Traced"}));
  EXPECT_EQ(w->Top(), 120);
  EXPECT_EQ(w->Left(), 300);
  events::WindowMoved(*w, 5, 6);
  EXPECT_EQ(w->Top(), 5);
  EXPECT_EQ(w->Left(), 6);
}

// Key, wheel and click events reach the handlers in order; the exception from key x is reported
// and key b still arrives afterwards. The headless Wheel takes dy, then dx, then the position, so
// -3, 1, 10, 20 arrives as x 10, y 20, dx 1, dy -3.
TEST_F(WindowTest, InputReachesTheHandlersAndTheirExceptionsAreReported) {
  struct Input : Window {
    std::vector<std::string> got;
    bool Event_KeyDown(const String& key) override {
      got.push_back("key " + key);
      if (key == "x") throw NilObjectException("tuneBar is missing (nil object)");
      return false;
    }
    bool Event_MouseWheel(Int32 x, Int32 y, Int32 dx, Int32 dy) override {
      got.push_back("wheel " + std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(dx) + " " + std::to_string(dy));
      return false;
    }
  };
  auto w = Window::New<Input>();
  auto canvas = std::make_shared<Canvas>();
  w->AddControl("mainPower", canvas);
  canvas->OnMouseDown = [&](Canvas& c, Int32 x, Int32 y) {
    w->got.push_back(c.Name() + " " + std::to_string(x) + " " + std::to_string(y));
    return false;
  };
  ::testing::internal::CaptureStderr();
  headless::PressKey(*w, "x");
  headless::PressKey(*w, "b");
  headless::Wheel(*w, -3, 1, 10, 20);
  headless::Click(*canvas, 4, 5);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(w->got,
            (std::vector<std::string>{"key x", "key b", "wheel 10 20 1 -3", "mainPower 4 5"}));
  EXPECT_NE(err.find("NilObjectException: tuneBar is missing"), std::string::npos);
}

// b was shown last and starts in front; activating a brings it forward; hiding a falls back to b;
// closing b leaves no visible window, so null.
TEST_F(WindowTest, FrontWindowIsTheLastShownOrActivatedThatIsStillVisible) {
  auto a = Window::New<TracedWindow>();
  auto b = Window::New<OtherWindow>();
  EXPECT_EQ(events::FrontWindow(), b.get());
  events::WindowActivated(*a);
  EXPECT_EQ(events::FrontWindow(), a.get());
  a->Hide();
  EXPECT_EQ(events::FrontWindow(), b.get());
  b->Close();
  EXPECT_EQ(events::FrontWindow(), nullptr);
}

// Exit drops the runtime's windows without their Close events, so the weak pointer expires and no
// Close+ is recorded.
TEST_F(WindowTest, ExitDropsWindowsWithoutTheirCloseEvents) {
  Events().clear();
  std::weak_ptr<Window> weak = Window::New<TracedWindow>();
  Settle();
  Exit();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(std::count(Events().begin(), Events().end(), "Close+"), 0);
}

// A throw from Layout escapes New and the half-built window stays unregistered, so the look-up
// finds nothing and settling runs no Open for it.
TEST_F(WindowTest, AFailedBuildLeavesNoWindowBehind) {
  struct Broken : Window {
    void Layout() override { throw NilObjectException("Ondella is missing (nil object)"); }
  };
  EXPECT_THROW(Window::New<Broken>(), NilObjectException);
  EXPECT_EQ(GetImplicitWindow<Broken>(), nullptr);
  Settle();
}

}  // namespace
}  // namespace platform
