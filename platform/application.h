#pragma once
// The application object and the runtime's life: initialisation, the event loop, quit and
// shutdown. The backend (GTK for the application, headless for tests) is chosen by linking.

#include <functional>
#include <memory>

#include "platform/types.h"

namespace platform {

class MenuBar;

class Application {
 public:
  virtual ~Application() = default;
  // The application's Open event, raised from the event loop once it runs.
  virtual void Event_Open() {}

  // The application's menu bar, kept with the application object. The framework shows no
  // menu bar by itself: a window shows the bar it is given (Window::SetMenuBar).
  const std::shared_ptr<platform::MenuBar>& MenuBar() const { return menuBar_; }
  void SetMenuBar(std::shared_ptr<platform::MenuBar> bar) { menuBar_ = std::move(bar); }

 private:
  std::shared_ptr<platform::MenuBar> menuBar_;
};

// Who the program is, wherever the framework shows it to the system or the user. The program
// gives it to RuntimeInit; the framework names no program of its own. A field left empty
// falls back as its comment says.
struct ProgramIdentity {
  // The program's name in messages ("not checking for another <name>"); the message prefix
  // when empty.
  String name;
  // Begins every line the framework writes to standard error ("<prefix>: ..."); the
  // executable's file name when empty.
  String messagePrefix;
  // The name the program owns on the session bus while it runs, which makes it run once per
  // user ("org.example.Program"); when empty every start runs on its own.
  String applicationId;
  // The themed icon of every window, looked up in the icon themes and in share/icons beside
  // the executable's folder (so an uninstalled build shows it too); none when empty.
  String iconName;
  // The folder under share/, beside the executable's folder, that holds the pictures and
  // sounds; the executable's file name when empty.
  String resourcesFolder;
  // What a user can do about a resource file that is missing ("install <name> again").
  String reinstallHint;
};

// Makes the runtime and its backend ready for the program; the first call of a main
// routine. The identity is kept beyond RuntimeExit, for what is reported after it.
void RuntimeInit(const ProgramIdentity& program = {});
// The program's identity as the last RuntimeInit was given it, fallbacks filled in; before
// any RuntimeInit, every field as if left empty.
const ProgramIdentity& CurrentProgram();
// Runs the start-up routine once, before the event loop. Exceptions pass to the caller.
void RunFrameworkInitialization(const std::function<void()>& startup);
// Keeps the object as the application and queues its Open event.
void RuntimeRegisterAppObject(std::shared_ptr<Application> app);
std::shared_ptr<Application> CurrentApplication();
// Runs the event loop until Quit. Exceptions from handlers are reported, and it goes on.
void RuntimeRun();
// Ends the event loop with an exit status. Harmless when already quitting or not running.
void Quit(int exitCode = 0);
// Quits the way the File menu's quit item does: every live window closes with its Close
// event, so that what the windows save on closing is saved, then the event loop ends, with
// status 1 when a Close event failed. From RuntimeInit to RuntimeExit, SIGTERM, SIGHUP and
// SIGINT (a session's logout, a closed terminal, Ctrl+C) quit this way too, as a task of
// the event loop queued behind the work already waiting.
void CloseWindowsAndQuit();
bool Quitting();
// Lets the windows go (without their Close events), with the work queued for them, their
// threads and the application object. RuntimeExit does it too when it has not been done.
void RuntimeReleaseWindows();
// Lets the windows go, shuts the backend down, and gives the exit status Quit asked for.
int RuntimeExit();

}  // namespace platform
