#!/usr/bin/env python3
"""tools/check-format checks the C++ files of a tree that is no git checkout (a source
tarball) as it does a checkout's, and leaves the build tree alone.

Usage: check_format_test.py SOURCE_DIR
"""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])

FORMATTED = "int Answer() { return 42; }\n"
UNFORMATTED = "int  Answer( ) {return 42;}\n"


class CheckFormatOutsideGit(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.tree = Path(folder.name)
        (self.tree / "tools").mkdir()
        shutil.copy(SOURCE / "tools" / "check-format", self.tree / "tools")
        shutil.copy(SOURCE / ".clang-format", self.tree)
        for name in ("lib/a.cpp", "lib/a.h", "build/default/generated.cpp", ".cache/x.cpp",
                     "tools/web/node_modules/addon/addon.cpp"):
            self.write(name, FORMATTED)

    def write(self, name, text):
        path = self.tree / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    def check(self):
        return subprocess.run([str(self.tree / "tools" / "check-format")], capture_output=True,
                              text=True, timeout=120)

    def test_counts_the_source_files_only(self):
        run = self.check()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.stdout.strip(), "check-format: 2 files formatted")

    def test_names_a_file_that_differs(self):
        self.write("lib/a.cpp", UNFORMATTED)
        self.write("build/default/generated.cpp", UNFORMATTED)
        self.write("tools/web/node_modules/addon/addon.cpp", UNFORMATTED)
        run = self.check()
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertEqual(run.stdout.splitlines()[1:], ["  lib/a.cpp"])

    def test_a_tree_without_cpp_files_fails(self):
        shutil.rmtree(self.tree / "lib")
        run = self.check()
        self.assertNotEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("no C++ files", run.stderr)


if __name__ == "__main__":
    unittest.main()
