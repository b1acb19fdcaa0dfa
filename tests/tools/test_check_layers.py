#!/usr/bin/env python3
"""The layering check catches what it is there for: each case builds a small
source tree in a temporary folder and runs tools/check_layers.py on it."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                    "check_layers.py")

# A tree that keeps every rule: includes point down, system headers stay in
# base/, platform/ and ui/, and tests/ may include anything.
CLEAN = {
    "base/log.cpp": '#include "base/log.h"\n#include <unistd.h>\n#include <cstdio>\n',
    "platform/file_ops.cpp": '#include "base/log.h"\n#include <sys/stat.h>\n',
    "net/http.cpp": '#include "platform/socket.h"\n#include "base/alert.h"\n#include <cstring>\n',
    "l10n/lang.cpp": '#include "base/options.h"\n',
    "engine/scan.cpp": '#include "net/http.h"\n#include "l10n/lang.h"\n',
    "ui/window.cpp": '#include <SDL.h>\n#include "l10n/translate.h"\n',
    "wizard/wizard.cpp": '#include "engine/scan.h"\n#include "ui/window.h"\n',
    "shell/app.cpp": '#include "wizard/wizard.h"\n',
    "tests/shell/app_test.cpp": '#include "shell/app.h"\n#include <unistd.h>\n',
}


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in tree.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, TOOL, root], capture_output=True, text=True)
        return p.returncode, p.stdout


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)

    def test_each_wrong_include_is_named(self):
        cases = [
            # (file, line, what the report must say)
            ("base/alert.cpp", '#include "platform/message_box.h"\n',
             "base/alert.cpp:1: base/ includes platform/message_box.h, above it"),
            ("platform/thread.cpp", '#include "shell/log.h"\n',
             "platform/thread.cpp:1: platform/ includes shell/log.h, above it"),
            ("net/http.cpp", '#include "l10n/translate.h"\n',
             "net/http.cpp:1: net/ includes l10n/translate.h, beside it"),
            ("engine/apply.cpp", '#include "ui/tman.h"\n',
             "engine/apply.cpp:1: engine/ includes ui/tman.h, beside it"),
            ("engine/discovery.cpp", '#include <stdlib.h>\n#include <sys/stat.h>\n',
             "engine/discovery.cpp:2: engine/ includes the system header sys/stat.h"),
            ("wizard/headless.cpp", '#include <signal.h>\n',
             "wizard/headless.cpp:1: wizard/ includes the system header signal.h"),
            ("shell/app.cpp", '#include <SDL.h>\n',
             "shell/app.cpp:1: shell/ includes the system header SDL.h"),
            ("net/socket.cpp", '#  include <poll.h>\n',
             "net/socket.cpp:1: net/ includes the system header poll.h"),
        ]
        for rel, text, want in cases:
            with self.subTest(rel=rel):
                tree = dict(CLEAN)
                tree[rel] = text
                code, out = run(tree)
                self.assertEqual(code, 1, out)
                self.assertIn(want, out)
                self.assertIn("1 include(s) break the layering", out)


if __name__ == "__main__":
    unittest.main()
