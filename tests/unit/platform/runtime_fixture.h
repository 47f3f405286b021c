#pragma once
// A runtime on the headless backend for one test: RuntimeInit before, RuntimeExit after.

#include <gtest/gtest.h>

#include "platform/application.h"
#include "platform/headless/headless.h"
#include "support/settle.h"

namespace platform::testing {

// The identity of the program these tests stand for: a name that is not the real program's,
// so that a test sees the framework take it from here.
inline const ProgramIdentity& TestProgram() {
  static const ProgramIdentity program{.name = "Radio",
                                       .messagePrefix = "radio",
                                       .applicationId = "",
                                       .iconName = "",
                                       .resourcesFolder = "radio",
                                       .reinstallHint = "install Radio again"};
  return program;
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { RuntimeInit(TestProgram()); }
  void TearDown() override {
    if (!exited_) RuntimeExit();
  }
  // Ends the runtime inside the test, to look at what RuntimeExit does.
  int Exit() {
    exited_ = true;
    return RuntimeExit();
  }
  // Runs the loop dry; fails the test when it does not settle.
  static void Settle() { testsupport::Settle(); }

 private:
  bool exited_ = false;
};

}  // namespace platform::testing
