#pragma once
// The unit tests' one way to wait for the event loop.

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/application.h"
#include "platform/headless/headless.h"

namespace testsupport {

// Far above what any case needs: a tuning pass over a long station list takes a few
// thousand dispatches.
inline constexpr int kSettleLimit = 100'000;

// Runs the event loop until nothing is pending: queued Open events, thread runs, timers
// that are due. Fails the test when the loop is still busy after `limit` dispatches, so a
// loop that keeps itself going shows up as a failure instead of passing unnoticed.
inline void Settle(int limit = kSettleLimit) {
  ASSERT_LT(platform::headless::RunUntilIdle(limit), limit)
      << "the event loop did not settle within " << limit << " dispatches";
}

// For a test that runs the event loop itself (RuntimeRun, PalmenoMain): while it is held, a
// loop still running after `seconds` fails the test and is asked to quit, with status 99,
// so that a loop nothing ends fails the case instead of hanging it.
class Reaper {
 public:
  explicit Reaper(guint seconds = 10)
      : source_(g_timeout_add_seconds(
            seconds,
            [](gpointer self) {
              ADD_FAILURE() << "the event loop did not end";
              static_cast<Reaper*>(self)->source_ = 0;
              platform::Quit(99);
              return gboolean(G_SOURCE_REMOVE);
            },
            this)) {}
  ~Reaper() {
    if (source_ != 0) g_source_remove(source_);
  }
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;

 private:
  guint source_;
};

}  // namespace testsupport
