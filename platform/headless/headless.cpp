// The headless backend: records what it is asked to do instead of drawing or playing.

#include "platform/headless/headless.h"

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>

#include "platform/backend.h"
#include "platform/media.h"

namespace platform::headless {
namespace {

// State shared by the backend and the test helpers below: every note in the order it was made, and
// the file names that OpenPicture and OpenSound refuse. Names are matched without their directory,
// so one entry refuses that name in every folder.
struct Record {
  std::vector<std::string> log;
  std::set<std::string> failToDecode;
};

// Built on first use and shared by everything in this file; Init empties both parts, so each
// backend run starts with no log and no faults.
Record& Rec() {
  static Record r;
  return r;
}

void Note(std::string entry) { Rec().log.push_back(std::move(entry)); }

// An item is logged by its Name when it has one, otherwise by its Text.
String MenuLabel(const MenuItem& item) { return item.Name().empty() ? item.Text() : item.Name(); }

// Logs every change below the menu bar of a window.
class MenuLogger : public MenuObserver {
 public:
  void ItemChanged(MenuItem& item) override { Note("menu.change " + MenuLabel(item)); }
  void ChildAppended(MenuItem& parent, MenuItem& child) override {
    Note("menu.append " + MenuLabel(parent) + " " + child.Text());
  }
  // A removed child is logged by its index, not its label.
  void ChildRemoved(MenuItem& parent, Int32 index, MenuItem&) override {
    Note("menu.remove " + MenuLabel(parent) + " " + std::to_string(index));
  }
};

class HeadlessWindowPeer : public WindowPeer {
 public:
  explicit HeadlessWindowPeer(Window& window) : window_(window) { Attach(); }
  ~HeadlessWindowPeer() override { Detach(); }

  void Show() override { Note("window.show " + window_.Title()); }
  void Hide() override { Note("window.hide " + window_.Title()); }
  void Move(Int32 top, Int32 left) override {
    Note("window.move " + window_.Title() + " " + std::to_string(top) + " " + std::to_string(left));
  }
  void Changed() override {}
  // Detach leaves the bar held in bar_ before Attach reads the window's current bar. Because bar_
  // shares ownership, the old bar is still alive for RemoveObserver even when the window has
  // already dropped it. An unchanged bar is simply left and joined again.
  void MenuBarChanged() override {
    Detach();
    Attach();
  }
  void ControlAdded(Control&) override {}

 private:
  void Attach() {
    bar_ = window_.MenuBar();
    if (bar_) bar_->AddObserver(&logger_);
  }
  void Detach() {
    if (bar_) bar_->RemoveObserver(&logger_);
    bar_.reset();
  }

  Window& window_;
  MenuLogger logger_;
  std::shared_ptr<MenuBar> bar_;

 public:
  // Public so that PressButton can drop repeated presses the way the GTK window peer does.
  input::PressFilter presses;
};

class HeadlessControlPeer : public ControlPeer {
 public:
  void Changed() override {}
};

class HeadlessWebViewPeer : public WebViewPeer {
 public:
  void Changed() override {}
  void LoadURL(const String& url) override { Note("web.load " + url); }
};

class HeadlessPicturePeer : public PicturePeer {};

class HeadlessSoundPeer : public SoundPeer {
 public:
  explicit HeadlessSoundPeer(String name) : name_(std::move(name)) {}
  // Play after PlayLooping clears looping_: the sound then plays once.
  void Play() override {
    Note("sound.play " + name_);
    playing_ = true;
    looping_ = false;
  }
  void PlayLooping() override {
    Note("sound.loop " + name_);
    playing_ = looping_ = true;
  }
  void Stop() override {
    Note("sound.stop " + name_);
    playing_ = looping_ = false;
  }
  // No time passes here: a sound played once plays until it is stopped.
  bool IsPlaying() const override { return playing_; }
  bool IsLooping() const override { return looping_; }

 private:
  String name_;
  bool playing_ = false;
  bool looping_ = false;
};

// The first bytes of a file, fewer when the file is shorter; empty when it cannot be read.
std::string Head(const std::filesystem::path& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // The buffer is sized for count and then cut to what was read: a 10-byte file asked for 26 bytes
  // gives 10.
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Reads four bytes from at, least significant first: 10 00 00 00 gives 16. The caller must hold at
// + 4 <= b.size().
Int32 Int32LE(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v |= std::uint32_t(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return static_cast<Int32>(v);
}

class HeadlessBackend : public Backend {
 public:
  void Init(const ProgramIdentity&) override {
    Rec().log.clear();
    Rec().failToDecode.clear();
  }
  std::unique_ptr<WindowPeer> CreateWindowPeer(Window& window) override {
    return std::make_unique<HeadlessWindowPeer>(window);
  }
  // Controls that are neither a web viewer nor a RectControl get no peer (nullptr).
  std::unique_ptr<ControlPeer> CreateControlPeer(Control& control, WindowPeer&) override {
    if (dynamic_cast<HTMLViewer*>(&control)) return std::make_unique<HeadlessWebViewPeer>();
    if (dynamic_cast<RectControl*>(&control)) return std::make_unique<HeadlessControlPeer>();
    return nullptr;
  }
  std::shared_ptr<Picture> OpenPicture(const std::filesystem::path& path) override {
    if (Rec().failToDecode.count(path.filename().string())) return nullptr;
    // Only the signature decides; a file too short for the size fields gives a picture of
    // no size, so that test fixtures can be a few bytes long.
    std::string head = Head(path, 26);
    // Width and height are read at offsets 18 and 22, where the BMP header holds them, and only
    // when all 26 bytes are there.
    if (head.size() < 2 || head.compare(0, 2, "BM") != 0) return nullptr;
    Int32 width = 0, height = 0;
    if (head.size() >= 26) {
      width = Int32LE(head, 18);
      height = Int32LE(head, 22);
      // A negative height marks a top-down picture; the least Int32 has no opposite.
      if (height < 0) height = height == INT32_MIN ? INT32_MAX : -height;
    }
    return std::make_shared<Picture>(width, height, std::make_unique<HeadlessPicturePeer>());
  }
  std::shared_ptr<Sound> OpenSound(const std::filesystem::path& path) override {
    String name = path.filename().string();
    if (Rec().failToDecode.count(name)) return nullptr;
    // A file shorter than four bytes gives fewer bytes and so never matches.
    if (Head(path, 4) != "RIFF") return nullptr;
    return std::make_shared<Sound>(name, std::make_unique<HeadlessSoundPeer>(name));
  }
  void Shutdown() override {}
};

}  // namespace

const std::vector<std::string>& Log() { return Rec().log; }
void ClearLog() { Rec().log.clear(); }

// An entry shorter than the prefix compares unequal, and an empty prefix matches every entry.
std::vector<std::string> LogWith(const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : Rec().log)
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
  return out;
}

// Runs the default main context without blocking. It stops when an iteration dispatches nothing or
// when limit is reached, and returns how many iterations dispatched something.
int RunUntilIdle(int limit) {
  int dispatches = 0;
  while (dispatches < limit && g_main_context_iteration(nullptr, FALSE)) ++dispatches;
  return dispatches;
}

void PressKey(Window& window, const String& key) { events::KeyDown(window, key); }
// The arguments come in as (deltaY, deltaX, x, y) and are passed on in MouseWheel's order (x, y,
// deltaX, deltaY).
void Wheel(Window& window, Int32 deltaY, Int32 deltaX, Int32 x, Int32 y) {
  events::MouseWheel(window, x, y, deltaX, deltaY);
}
void Click(Canvas& canvas, Int32 x, Int32 y) { events::MouseDown(canvas, x, y); }
void PressButton(Window& window, Int32 x, Int32 y, std::uint32_t time, unsigned button) {
  // When the window's peer is not a HeadlessWindowPeer, nothing is filtered and every call is a
  // press.
  auto* peer = dynamic_cast<HeadlessWindowPeer*>(window.Peer());
  if (peer && !peer->presses.IsNew(time, button)) return;
  events::MousePressed(window, x, y);
}
bool PressKey(Window& window, const input::KeyPress& press) {
  return events::KeyPressed(window, press);
}
void ChooseMenu(MenuItem& item) {
  events::EnableMenuItems();
  events::MenuChosen(item);
}
void CloseWindow(Window& window) { events::CloseRequested(window); }

void FailToDecode(const std::string& fileName) { Rec().failToDecode.insert(fileName); }
void ClearFaults() { Rec().failToDecode.clear(); }

}  // namespace platform::headless

namespace platform {
// In this build the program's backend is the headless one.
std::unique_ptr<Backend> CreateBackend() { return std::make_unique<headless::HeadlessBackend>(); }
}  // namespace platform
