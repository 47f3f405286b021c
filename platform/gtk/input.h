#pragma once
// How GDK input becomes the program's input: key presses in the core's terms, whole wheel
// steps, and the accelerators shown beside menu items. Pure functions of their arguments,
// so they are tested without a display. The rules themselves (key texts, shortcuts,
// clicks) are the core's (platform/input.h).

#include <optional>
#include <string_view>

#include "platform/input.h"
#include "platform/types.h"

namespace platform::gtkbackend {

// A GDK key press (keyval, GdkModifierType state, is_modifier) in the core's terms.
input::KeyPress KeyPressOf(unsigned keyval, unsigned state, bool isModifier);

// Turns scroll deltas into whole steps: one notch of the wheel is one step, down and right
// positive. Fractions from smooth scrolling are kept until they add up to a whole step.
class WheelSteps {
 public:
  struct Steps {
    Int32 x = 0, y = 0;
  };
  // A discrete notch: dx, dy each -1, 0 or 1.
  Steps Notch(Int32 dx, Int32 dy);
  // A smooth delta, in notches.
  Steps Smooth(double dx, double dy);

 private:
  double restX_ = 0, restY_ = 0;
};

// A menu shortcut as GDK spells an accelerator: a lower-case keyval and a GdkModifierType
// mask; nullopt for a shortcut text the core does not accept.
struct Accelerator {
  unsigned keyval = 0;
  unsigned modifiers = 0;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};
std::optional<Accelerator> AcceleratorOf(std::string_view shortcutText);

}  // namespace platform::gtkbackend
