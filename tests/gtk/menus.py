#!/usr/bin/env python3
"""The GTK backend's menus and keys through gtk_smoke on a private X server: the first F10
shows the File menu whole at its natural size, items are plain menu items except in a menu
of choices, an empty menu opens as nothing, a long menu opens at once in pages whose every
entry can be chosen, and keys that type nothing reach KeyDown while F10 opens the menus.
Usage: menus.py PATH/TO/gtk_smoke"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from realstack import Desktop, enter_private_namespaces, gtk_complaints, wait_for  # noqa: E402
from smoke import Program, xdo, geometry  # noqa: E402

failures = []
# Under the sanitizers (the gtk-asan preset says so) every allocation costs a full stack walk,
# so the opening time says nothing about the menus; it is held only to what shows that the
# menu is not built item by item.
OPEN_LIMIT = 1.0 if os.environ.get("PALMENO_SANITIZED") == "1" else 0.1


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def menus(prog):
    """The menus shown now: a list of (xid, (width, height), (natural w, h), [(role, label)])."""
    prog.send("menus")
    shown = []
    while True:
        line = prog.expect(5)
        if line is None or line == "end":
            return shown
        if line.startswith("popup "):
            xid, w, h, nw, nh = line.split()[1:]
            shown.append((xid, (int(w), int(h)), (int(nw), int(nh)), []))
        elif line.startswith("item ") and shown:
            role, _, label = line[5:].partition(" ")
            shown[-1][3].append((role, label))


def shown_after(prog, keys, want):
    """Presses the keys, then waits until the menus shown satisfy want (returns them)."""
    xdo(prog.desktop, "key", "--delay", "40", *keys)
    return wait_for(lambda: (lambda m: m if want(m) else None)(menus(prog)), 5, interval=0.1)


def main(binary):
    with Desktop(timeout=100) as d:
        d.env["SMOKE_TRACE_KEYS"] = "1"
        prog = Program(d, [binary])
        prog.desktop = d
        check(prog.expect(20) == "open", "the program opens")
        wid = wait_for(lambda: xdo(d, "search", "--onlyvisible", "--name", "^Palmeno smoke$"), 10)
        if not check(bool(wid), "the main window is mapped"):
            return 1
        wid = wid.split()[0]
        xdo(d, "mousemove", "--window", wid, "60", "60")
        prog.drain(0.5)

        # The very first F10: the File menu, whole, at its natural size on the screen.
        shown = shown_after(prog, ["F10"], lambda m: len(m) == 1 and m[0][3])
        if check(bool(shown), "the first F10 opens the File menu"):
            xid, size, natural, items = shown[0]
            check(size == natural, "it is as large as its items need (%s, natural %s)" % (size, natural))
            _, _, w, h = geometry(d, xid)
            check((w, h) == natural, "its window on the screen is that size (%dx%d)" % (w, h))
            check(items == [("menu_item", "Beep"), ("separator", ""), ("menu_item", "終了")],
                  "File holds plain items and a separator (got %r)" % (items,))
        shown = shown_after(prog, ["Right"], lambda m: len(m) == 1 and m[0][3] and m[0][3][0][1] == "元に戻す")
        check(bool(shown) and [r for r, _ in shown[0][3]] == ["menu_item", "separator", "menu_item"],
              "the Edit items are plain items (got %r)" % (shown and shown[0][3],))
        # The region menu without entries opens as nothing.
        xdo(d, "key", "Right")
        time.sleep(0.5)
        check(menus(prog) == [], "an empty region menu shows no box")
        xdo(d, "key", "Escape", "Escape")
        time.sleep(0.3)
        check(menus(prog) == [], "Escape closes the menus")

        # The first opening of any menu makes its window, a cost of its own (tens of ms
        # under load, a three-item File menu alike); the region menu opens once with one
        # entry before it is timed.
        prog.send("regions 1 -1")
        shown = shown_after(prog, ["F10", "Right", "Right"], lambda m: len(m) == 1 and m[0][3] == [("menu_item", "R0")])
        check(bool(shown), "a region menu of one entry opens, a plain item while none is checked")
        xdo(d, "key", "Escape", "Escape")

        # A thousand regions, the sixth chosen before: pages of check items, opened at once.
        # The best of three fillings and openings is timed, so that a loaded machine's
        # stalls do not count against the menu.
        times = []
        for attempt in range(3):
            if attempt:
                xdo(d, "key", "Escape", "Escape")
                time.sleep(0.3)
            prog.send("regions 1000 5")
            prog.drain(0.5)
            xdo(d, "key", "F10")
            time.sleep(0.5)
            xdo(d, "key", "Right")
            time.sleep(0.5)
            prog.drain(0.3)
            xdo(d, "key", "Right")
            lines = []
            drawn = wait_for(lambda: lines.extend(prog.drain(0.2)) or next((l for l in lines if l.startswith("drawn ")), None), 5)
            pressed = [l for l in lines if l.startswith("pressed ")]
            if not check(bool(drawn) and bool(pressed), "the region menu opens"):
                break
            at, count = drawn.split()[1:]
            check(int(count) <= 100, "it shows at most a page of entries (%s)" % count)
            # From the key's arrival in the program to the menu's first drawing.
            times.append((int(at) - int(pressed[0].split()[1])) / 1e6)
        check(bool(times) and min(times) < OPEN_LIMIT,
              "a region menu of 1,000 entries opens within %d ms (%s ms)"
              % (OPEN_LIMIT * 1000, [round(t * 1000) for t in times]))
        shown = menus(prog)
        pages = shown[0][3] if len(shown) == 1 else []
        check(len(pages) == 10 and pages[0][1] == "1–100: R0 … R99" and pages[-1][1] == "901–1000: R900 … R999",
              "the entries stand for pages of a hundred (got %r)" % (pages[:2] + pages[-1:],))
        shown = shown_after(prog, ["Up", "Right"], lambda m: len(m) == 2)
        page = shown[1][3] if shown else []
        check(len(page) == 100 and page[0] == ("check_menu_item", "R900")
              and page[-1] == ("check_menu_item", "R999"),
              "the last page holds R900 to R999 as check items (got %r)" % (page[:1] + page[-1:],))
        xdo(d, "key", "--delay", "40", "Up", "Return")
        got = prog.drain(0.6)
        got = [l for l in got if not l.startswith(("pressed ", "drawn "))]
        check("menu R999" in got, "the last entry is chosen from its page (got %r)" % (got,))

        # Keys that type nothing reach KeyDown with their texts; F10 stays with the menus.
        def keys_said():
            return [l for l in prog.drain(0.4) if not l.startswith(("pressed ", "drawn "))]
        for key, said in (("Home", ["key 1"]), ("End", ["key 4"]), ("Prior", ["key 11"]),
                          ("Next", ["key 12"]), ("Insert", ["key 5"]), ("Delete", ["key 127"]),
                          ("F1", ["key 16"]), ("F5", ["key 16"]), ("F12", ["key 16"]),
                          ("Pause", ["key 16"]), ("Menu", ["key 16"]), ("Shift_L", [])):
            xdo(d, "key", key)
            got = keys_said()
            check(got == said, "key %s gives %r (got %r)" % (key, said, got))
        xdo(d, "key", "F10")
        got = keys_said()
        check(got == ["enable"] and len(menus(prog)) == 1, "F10 opens the menus and is no key (got %r)" % (got,))
        xdo(d, "key", "Escape")
        prog.drain(0.3)

        prog.send("quit")
        prog.p.wait(timeout=10)
        with open(d.path("smoke.err"), encoding="utf-8", errors="replace") as f:
            errors = gtk_complaints(f.read(), {prog.p.pid})
        check(not errors, "GTK reports nothing (got %r)" % (errors[:3],))

    if failures:
        print("FAILED: %d check(s)" % len(failures))
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    enter_private_namespaces()
    sys.exit(main(sys.argv[1]))
