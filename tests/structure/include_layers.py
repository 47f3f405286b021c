#!/usr/bin/env python3
"""The layering, app -> tuner -> (shared, player) -> platform, checked where it is written:
in the #include lines. Every target has the whole tree on its include path, so a header of a
layer above would compile and link (the call inlined, or resolved in the final binary) and
link_graph.py would not see it.

Each C++ file of app/, tuner/, player/ and platform/ belongs to one library (OWNERS), in the
layers of link_graph.py. A file may include:
  - the headers of its own library, and of libraries in lower layers;
  - from platform/, only the framework's public headers (platform/*.h but backend.h), unless
    the file is itself part of platform/ (the core's internals and the backends are its own);
  - toolkit headers (GTK, GDK, WebKit, GStreamer, EGL, libsoup, cairo) only in the GTK
    backend.
Before it looks at the tree, it plants faults in copies of real files and fails unless it
reports each, so a checker that has gone blind cannot pass.

Usage: include_layers.py SOURCE_DIR
"""

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from link_graph import LAYERS  # noqa: E402

# The library each file belongs to, by the start of its path: the first match counts.
OWNERS = [
    ("platform/gtk/", "platform_gtk"),
    ("platform/headless/", "platform_headless"),
    ("platform/", "platform_core"),
    ("player/", "palmeno_player"),
    ("tuner/", "palmeno_tuner"),
    ("app/media.", "palmeno_shared"),
    ("app/menubar1.", "palmeno_shared"),
    ("app/", "palmeno_app"),
]

# Headers of platform/ that only platform/ itself includes.
FRAMEWORK_INTERNAL = re.compile(r"^platform/(core/|gtk/|headless/|backend\.h$)")
TOOLKIT = re.compile(r"^(gtk|gdk|gdk-pixbuf|webkit2|gst|EGL|libsoup|cairo|JavaScriptCore)/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)
SOURCES = ("app", "tuner", "player", "platform")


def owner(path):
    for prefix, library in OWNERS:
        if path.startswith(prefix):
            return library
    return None


def problems_of(path, text):
    """What is wrong with the includes of one file (its path relative to the tree)."""
    mine = owner(path)
    if mine is None:
        return [f"{path}: belongs to no library; add it to OWNERS in {Path(__file__).name}"]
    found = []
    for kind, header in INCLUDE.findall(text):
        if kind == "<":
            if TOOLKIT.match(header) and mine != "platform_gtk":
                found.append(f"{path}: includes <{header}>, a toolkit header, outside the GTK backend")
            continue
        theirs = owner(header)
        if theirs is None:
            continue  # not a header of the program or the framework
        if theirs != mine and LAYERS[theirs] >= LAYERS[mine]:
            found.append(f'{path}: includes "{header}" of {theirs}, which is not below {mine}')
        elif FRAMEWORK_INTERNAL.match(header) and not path.startswith("platform/"):
            found.append(f'{path}: includes "{header}", which is the framework\'s own')
    return found


def self_test(source):
    """Plants one fault of each kind in a copy of a real file; each must be reported."""
    plants = [
        ("tuner/service_urls.cpp", '#include "app/app.h"\n'),
        ("player/ondella_window.cpp", '#include "app/media.h"\n'),
        ("app/media.cpp", '#include "player/ondella_window.h"\n'),
        ("tuner/input.cpp", '#include "platform/core/runtime.h"\n'),
        ("platform/core/window.cpp", '#include "platform/gtk/sound.h"\n'),
        ("platform/headless/headless.cpp", '#include "platform/gtk/input.h"\n'),
        ("player/ondella_window.cpp", "#include <webkit2/webkit2.h>\n"),
    ]
    missed = []
    for path, line in plants:
        text = (source / path).read_text(encoding="utf-8")
        if len(problems_of(path, text + line)) <= len(problems_of(path, text)):
            missed.append(f"self-test: {line.strip()} in {path} was not reported")
    return missed


def main():
    source = Path(sys.argv[1])
    problems = self_test(source)
    files = sorted(p for folder in SOURCES for p in (source / folder).rglob("*")
                   if p.suffix in (".cpp", ".h"))
    if not files:
        problems.append(f"no C++ files under {source}")
    for p in files:
        problems += problems_of(p.relative_to(source).as_posix(), p.read_text(encoding="utf-8"))
    for p in problems:
        print(p)
    print(f"include_layers: {len(files)} files, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
