/*
 * Tests the GTK input translation with key events built by KeyPressOf: which text each key press
 * gives KeyDown, how wheel notches and smooth deltas become whole steps, how shortcut texts parse
 * into accelerators, and which key presses a parsed shortcut matches.
 */
#include "platform/gtk/input.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace platform::gtkbackend {
namespace {

// What each GDK key gives KeyDown, through the translation and the core's table: every key
// but a modifier alone gives a text.
TEST(KeyText, EveryKeyButAModifierAloneGivesTheProgramAText) {
  // Each row gives a GDK keyval, whether the event is flagged as a modifier press, and the
  // expected text, where nullopt means KeyDown gets nothing.
  struct Case {
    unsigned keyval;
    bool modifier;
    std::optional<String> text;
  } cases[] = {
      {GDK_KEY_Right, false, "\x1d"},
      {GDK_KEY_Left, false, "\x1c"},
      {GDK_KEY_Up, false, "\x1e"},
      {GDK_KEY_Down, false, "\x1f"},
      {GDK_KEY_KP_Right, false, "\x1d"},
      {GDK_KEY_space, false, " "},
      {GDK_KEY_Return, false, "\r"},
      {GDK_KEY_KP_Enter, false, "\r"},
      {GDK_KEY_Escape, false, "\x1b"},
      {GDK_KEY_BackSpace, false, "\b"},
      {GDK_KEY_Tab, false, "\t"},
      {GDK_KEY_b, false, "b"},
      {GDK_KEY_B, false, "B"},
      {GDK_KEY_eacute, false, "\xc3\xa9"},
      {GDK_KEY_kana_A, false, "\xe3\x82\xa2"},
      // Keys that type nothing have texts of their own.
      {GDK_KEY_Home, false, "\x01"},
      {GDK_KEY_KP_Home, false, "\x01"},
      {GDK_KEY_End, false, "\x04"},
      {GDK_KEY_Page_Up, false, "\x0b"},
      {GDK_KEY_Page_Down, false, "\x0c"},
      {GDK_KEY_Insert, false, "\x05"},
      {GDK_KEY_Delete, false, "\x7f"},
      {GDK_KEY_KP_Delete, false, "\x7f"},
      {GDK_KEY_F1, false, "\x10"},
      {GDK_KEY_F5, false, "\x10"},
      {GDK_KEY_F12, false, "\x10"},
      {GDK_KEY_Pause, false, "\x10"},
      {GDK_KEY_Menu, false, "\x10"},
      {GDK_KEY_Print, false, "\x10"},
      {GDK_KEY_Scroll_Lock, false, "\x10"},
      {GDK_KEY_AudioPlay, false, "\x10"},
      // A modifier alone is no key press of its own.
      {GDK_KEY_Shift_L, true, std::nullopt},
      {GDK_KEY_Control_L, true, std::nullopt},
      {GDK_KEY_Caps_Lock, true, std::nullopt},
  };
  // Every key is pressed with an empty modifier state, and the keyval's GDK name is streamed into
  // the failure message so that a failing row can be found.
  for (const Case& c : cases)
    EXPECT_EQ(input::KeyText(KeyPressOf(c.keyval, 0, c.modifier)), c.text)
        << gdk_keyval_name(c.keyval);
}

TEST(WheelSteps, NotchesAreWholeStepsAndSmoothDeltasAddUp) {
  // One WheelSteps object runs through the whole test and keeps its fractional remainder between
  // calls, so each expectation depends on the calls before it.
  WheelSteps wheel;
  EXPECT_EQ(wheel.Notch(0, 1).y, 1);
  EXPECT_EQ(wheel.Notch(0, -1).y, -1);
  EXPECT_EQ(wheel.Notch(1, 0).x, 1);

  // Three thirds make one step; the remainder is kept, with its sign.
  EXPECT_EQ(wheel.Smooth(0, 0.4).y, 0);
  // 0.4 + 0.4 = 0.8 has given no step yet; the third 0.4 brings 1.2, which is one step with 0.2
  // left over.
  EXPECT_EQ(wheel.Smooth(0, 0.4).y, 0);
  EXPECT_EQ(wheel.Smooth(0, 0.4).y, 1);
  EXPECT_EQ(wheel.Smooth(0, -0.2).y, 0);  // 0.2 - 0.2 leaves nothing
  EXPECT_EQ(wheel.Smooth(0, -1.0).y, -1);
  // Both axes at once: x -2.5 gives -2 with -0.5 kept, and y 3.0 gives 3, so partial steps are cut
  // toward zero.
  WheelSteps::Steps big = wheel.Smooth(-2.5, 3.0);
  EXPECT_EQ(big.x, -2);
  EXPECT_EQ(big.y, 3);
  // A notch starts afresh: a leftover half step does not swallow it.
  wheel.Smooth(0, -0.9);
  EXPECT_EQ(wheel.Notch(0, 1).y, 1);
  EXPECT_EQ(wheel.Smooth(0, 0.5).y, 0);
  // Nonsense from a driver gives no step.
  EXPECT_EQ(wheel.Smooth(0, std::nan("")).y, 0);
  // This step shows that the notch cleared the -0.9: 0.5 + 0.5 makes one step, while a kept -0.9
  // would leave 0.1 and no step. The NaN before it also left the remainder alone.
  EXPECT_EQ(wheel.Smooth(0, 0.5).y, 1);
}

TEST(Shortcut, ParsesMacTextsAsControlAccelerators) {
  // GDK_MOD1_MASK is GDK's usual Alt mask.
  const unsigned ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK, alt = GDK_MOD1_MASK;
  struct Case {
    const char* text;
    std::optional<Accelerator> expected;
  } cases[] = {
      {"Cmd+Q", Accelerator{GDK_KEY_q, ctrl}},
      {"cmd+q", Accelerator{GDK_KEY_q, ctrl}},
      {"Q", Accelerator{GDK_KEY_q, ctrl}},
      {"Shift+Cmd+N", Accelerator{GDK_KEY_n, ctrl | shift}},
      {"Option+Cmd+F5", Accelerator{GDK_KEY_F5, ctrl | alt}},
      {"Alt+X", Accelerator{GDK_KEY_x, alt}},
      {"Cmd++", Accelerator{GDK_KEY_plus, ctrl}},
      {"Cmd+,", Accelerator{GDK_KEY_comma, ctrl}},
      {"Cmd+PageDown", Accelerator{GDK_KEY_Page_Down, ctrl}},
      {"", std::nullopt},
      {"Cmd+", std::nullopt},
      {"Hyper+Q", std::nullopt},
      {"Cmd+NoSuchKey", std::nullopt},
  };
  // Cmd becomes Control, and a bare key gets Control as well. Letters come out lowercase. Empty
  // text, a trailing plus, an unknown modifier or an unknown key name gives no accelerator.
  for (const Case& c : cases) EXPECT_EQ(AcceleratorOf(c.text), c.expected) << c.text;
}

TEST(Shortcut, MatchesOnlyTheExactModifiers) {
  auto matches = [](const char* shortcut, unsigned keyval, unsigned state) {
    // The parse result is dereferenced without a check, so every shortcut used in this test must
    // parse.
    return input::MatchesShortcut(*input::ParseShortcut(shortcut),
                                  KeyPressOf(keyval, state, false));
  };
  EXPECT_TRUE(matches("Cmd+Q", GDK_KEY_q, GDK_CONTROL_MASK));
  // A NumLock mask bit does not count as a modifier, while an extra Shift (the next row) does.
  EXPECT_TRUE(matches("Cmd+Q", GDK_KEY_q, GDK_CONTROL_MASK | GDK_MOD2_MASK));  // NumLock
  EXPECT_FALSE(matches("Cmd+Q", GDK_KEY_q, 0));
  EXPECT_FALSE(matches("Cmd+Q", GDK_KEY_Q, GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  EXPECT_FALSE(matches("Cmd+Q", GDK_KEY_w, GDK_CONTROL_MASK));
  EXPECT_TRUE(matches("Shift+Cmd+N", GDK_KEY_N, GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  EXPECT_TRUE(matches("Cmd+F5", GDK_KEY_F5, GDK_CONTROL_MASK));
  // A keypad key matches the shortcut named by its main-key counterpart.
  EXPECT_TRUE(matches("Cmd+Home", GDK_KEY_KP_Home, GDK_CONTROL_MASK));
}

}  // namespace
}  // namespace platform::gtkbackend
