#!/usr/bin/env python3
"""The GTK backend's menus and keys through gtk_smoke on a private X server: the first F10
shows the File menu whole at its natural size, items are plain menu items except in a menu
of choices, an empty menu opens as nothing, a long menu opens at once in pages whose every
entry can be chosen, and keys that type nothing reach KeyDown while F10 opens the menus.
One program runs for the whole test; its cases run in order (their names are numbered).
Usage: menus.py PATH/TO/gtk_smoke"""

import contextlib
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from realstack import Desktop, enter_private_namespaces, gtk_complaints, wait_for  # noqa: E402
from smoke import Program, geometry, xdo  # noqa: E402

binary = None  # set from the command line
# Under the sanitizers (the gtk-asan preset says so) every allocation costs a full stack walk,
# so the opening time says nothing about the menus; it is held only to what shows that the
# menu is not built item by item.
OPEN_LIMIT = 1.0 if os.environ.get("PALMENO_SANITIZED") == "1" else 0.1


def menus(prog):
    """What the menus show now: the menu bar's selected item (None while the bar is not in
    use) and the menus shown, a list of (xid, (width, height), (natural w, h), [(role, label)])."""
    prog.send("menus")
    selected, shown = None, []
    while True:
        line = prog.expect(5)
        if line is None or line == "end":
            return selected, shown
        if line.startswith("bar "):
            selected = line[4:]
        elif line.startswith("popup "):
            xid, w, h, nw, nh = line.split()[1:]
            shown.append((xid, (int(w), int(h)), (int(nw), int(nh)), []))
        elif line.startswith("item ") and shown:
            role, _, label = line[5:].partition(" ")
            shown[-1][3].append((role, label))


class Menus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        stack = contextlib.ExitStack()
        cls.addClassCleanup(stack.close)
        d = cls.desktop = stack.enter_context(Desktop(timeout=100))
        d.env["SMOKE_TRACE_KEYS"] = "1"
        cls.prog = Program(d, [binary])
        stack.callback(lambda: print("gtk_smoke's standard error:\n" + cls.prog.errors()))
        cls.opened = cls.prog.expect(20)
        wid = wait_for(lambda: xdo(d, "search", "--onlyvisible", "--name", "^Palmeno smoke$"), 10)
        cls.wid = wid.split()[0] if wid else None
        if cls.wid:
            xdo(d, "mousemove", "--window", cls.wid, "60", "60")

    def setUp(self):
        if not self.wid:
            self.fail("the main window is not mapped")

    def key(self, *keys):
        xdo(self.desktop, "key", "--delay", "40", *keys)

    def shown_after(self, keys, want, timeout=5):
        """Presses the keys, then waits until what the menus show satisfies want(selected,
        shown); returns the menus shown then, or None when they did not in time."""
        self.key(*keys)
        found = wait_for(lambda: (lambda m: m if want(*m) else None)(menus(self.prog)), timeout,
                         interval=0.1)
        return found[1] if found else None

    def fill_regions(self, count, checked):
        self.prog.send("regions %d %d" % (count, checked))
        self.assertTrue(self.prog.until("filled %d" % count), "the region menu is filled")

    def test_1_first_f10_shows_the_file_menu_whole(self):
        self.assertEqual(self.opened, "open", "the program opens")
        # The very first F10: the File menu, whole, at its natural size on the screen.
        shown = self.shown_after(["F10"], lambda bar, m: len(m) == 1 and m[0][3])
        self.assertTrue(shown, "the first F10 opens the File menu")
        xid, size, natural, items = shown[0]
        self.assertEqual(size, natural, "it is as large as its items need")
        _, _, w, h = geometry(self.desktop, xid)
        self.assertEqual((w, h), natural, "its window on the screen is that size")
        self.assertEqual(items, [("menu_item", "Beep"), ("separator", ""), ("menu_item", "終了")],
                         "File holds plain items and a separator")

    def test_2_edit_items_are_plain_items(self):
        shown = self.shown_after(["Right"], lambda bar, m: len(m) == 1 and m[0][3] and m[0][3][0][1] == "元に戻す")
        self.assertTrue(shown, "Right goes on to the Edit menu")
        self.assertEqual([r for r, _ in shown[0][3]], ["menu_item", "separator", "menu_item"],
                         "the Edit items are plain items")

    def test_3_an_empty_menu_opens_as_nothing_and_escape_closes(self):
        # The region menu without entries: the bar has it selected, and no box is shown.
        # Its box would map as it is selected; the menus are looked at a few times over a
        # third of a second to be sure none comes.
        found = self.shown_after(["Right"], lambda bar, m: bar == "地域")
        self.assertIsNotNone(found, "Right goes on to the region menu")
        looks = []
        for _ in range(4):
            looks.append(menus(self.prog))
            time.sleep(0.1)
        self.assertEqual(looks, [("地域", [])] * 4, "an empty region menu shows no box")
        closed = self.shown_after(["Escape", "Escape"], lambda bar, m: bar is None and not m)
        self.assertEqual(closed, [], "Escape closes the menus")

    def test_4_a_menu_of_one_entry(self):
        # The first opening of any menu makes its window, a cost of its own (tens of ms
        # under load, a three-item File menu alike); the region menu opens once with one
        # entry before it is timed.
        self.fill_regions(1, -1)
        shown = self.shown_after(["F10", "Right", "Right"],
                                 lambda bar, m: len(m) == 1 and m[0][3] == [("menu_item", "R0")])
        self.assertTrue(shown, "a region menu of one entry opens, a plain item while none is checked")
        self.assertEqual(self.shown_after(["Escape", "Escape"], lambda bar, m: bar is None and not m),
                         [], "Escape closes the menus")

    def test_5_a_menu_of_a_thousand_entries(self):
        prog = self.prog
        # A thousand regions, the sixth chosen before: pages of check items, opened at once.
        # The best of three fillings and openings is timed, so that a loaded machine's
        # stalls do not count against the menu.
        times = []
        for attempt in range(3):
            self.fill_regions(1000, 5)
            self.assertIsNotNone(self.shown_after(["F10", "Right"], lambda bar, m: bar == "編集" and len(m) == 1),
                                 "F10 and Right open the Edit menu")
            prog.drain(0.3)
            self.key("Right")
            lines = []
            drawn = wait_for(lambda: lines.extend(prog.drain(0.2))
                             or next((l for l in lines if l.startswith("drawn ")), None), 5)
            pressed = [l for l in lines if l.startswith("pressed ")]
            self.assertTrue(drawn and pressed, "the region menu opens")
            at, count = drawn.split()[1:]
            self.assertLessEqual(int(count), 100, "it shows at most a page of entries")
            # From the key's arrival in the program to the menu's first drawing.
            times.append((int(at) - int(pressed[0].split()[1])) / 1e6)
            if attempt < 2:
                self.assertEqual(self.shown_after(["Escape", "Escape"], lambda bar, m: bar is None and not m),
                                 [], "Escape closes the menus")
        self.assertLess(min(times), OPEN_LIMIT, "a region menu of 1,000 entries opens within %d ms "
                        "(%s ms)" % (OPEN_LIMIT * 1000, [round(t * 1000) for t in times]))
        selected, shown = menus(prog)
        pages = shown[0][3] if len(shown) == 1 else []
        self.assertEqual(len(pages), 10, "the entries stand for ten pages")
        self.assertEqual((pages[0][1], pages[-1][1]), ("1–100: R0 … R99", "901–1000: R900 … R999"),
                         "the entries stand for pages of a hundred")
        shown = self.shown_after(["Up", "Right"], lambda bar, m: len(m) == 2)
        page = shown[1][3] if shown else []
        self.assertEqual(len(page), 100, "the last page holds a hundred entries")
        self.assertEqual((page[0], page[-1]), (("check_menu_item", "R900"), ("check_menu_item", "R999")),
                         "the last page holds R900 to R999 as check items")
        self.key("Up", "Return")
        self.assertIn("menu R999", prog.said(1), "the last entry is chosen from its page")

    def test_6_keys_that_type_nothing_reach_keydown_and_f10_opens_the_menus(self):
        prog = self.prog
        for key, said in (("Home", ["key 1"]), ("End", ["key 4"]), ("Prior", ["key 11"]),
                          ("Next", ["key 12"]), ("Insert", ["key 5"]), ("Delete", ["key 127"]),
                          ("F1", ["key 16"]), ("F5", ["key 16"]), ("F12", ["key 16"]),
                          ("Pause", ["key 16"]), ("Menu", ["key 16"])):
            self.key(key)
            self.assertEqual(prog.said(1), said, "key %s" % key)
        # A modifier alone gives nothing: only the key after it is heard.
        self.key("Shift_L", "Home")
        self.assertEqual(prog.said(1), ["key 1"], "key Shift_L alone gives nothing")
        self.key("F10")
        self.assertEqual(prog.said(1), ["enable"], "F10 brings the menus up to date and is no key")
        self.assertTrue(wait_for(lambda: len(menus(prog)[1]) == 1, 5), "F10 opens the menus")
        self.assertEqual(self.shown_after(["Escape"], lambda bar, m: bar is None and not m), [],
                         "Escape closes the menus")

    def test_7_quitting_with_a_menu_open_leaves_gtk_nothing_to_report(self):
        # A quit may come while a menu is open (the session ends, say): the window and its
        # menu bar go while the bar is still in use.
        self.assertTrue(self.shown_after(["F10"], lambda bar, m: len(m) == 1), "F10 opens the menus")
        self.prog.send("quit")
        self.prog.p.wait(timeout=10)
        self.assertEqual(gtk_complaints(self.prog.errors(), {self.prog.p.pid}), [],
                         "GTK reports nothing")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    enter_private_namespaces()
    binary = sys.argv.pop(1)
    unittest.main()
