"""End-to-end tests of the settings window in the real client: its page's
JavaScript dialogs."""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Client, Rig  # noqa: E402

SETTINGS_TITLE = "Tessly · 设置"


class RigTest(unittest.TestCase):
    def setUp(self):
        self.rig = Rig()
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.kill()
        self.rig.stop()

    def start(self, *args, **kw):
        c = Client(self.rig, args, **kw)
        self.clients.append(c)
        return c

    def wait_dialog(self, known, timeout=20):
        """The newest visible window titled like the settings window that is
        none of `known` (the page's dialogs carry their window's title)."""
        end = time.time() + timeout
        while time.time() < end:
            fresh = [w for w in self.rig.visible_windows(SETTINGS_TITLE) if w not in known]
            if fresh:
                return fresh[-1]
            time.sleep(0.1)
        raise AssertionError("no dialog over the settings window")

    def answer(self, dialog, *keys, text=None):
        rig = self.rig
        rig.x("xdotool", "windowactivate", "--sync", str(dialog))
        if text is not None:
            rig.x("xdotool", "key", "ctrl+a")
            rig.x("xdotool", "type", text)
        for k in keys:
            rig.x("xdotool", "key", k)
        end = time.time() + 10
        while time.time() < end and dialog in rig.visible_windows(SETTINGS_TITLE):
            time.sleep(0.05)


class DialogTest(RigTest):
    """alert(), prompt() and confirm() in the settings window show dialogs
    that answer the page."""

    def test_alert_prompt_confirm(self):
        client = self.start(pages="settings=_test/dialogs.html")
        window = self.rig.wait_window(SETTINGS_TITLE)
        known = [window]
        for keys, text in ((["Return"], None), (["Return"], "Math"), (["Escape"], None),
                           (["Return"], None)):
            dialog = self.wait_dialog(known)
            self.answer(dialog, *keys, text=text)
        line = client.wait_stdout("[probe] 现场 = dialogs ", 20)
        out = json.loads(line[len("[probe] 现场 = dialogs "):])
        self.assertEqual(out, {"typed": "Math", "cancelled": None, "confirmed": True})
        self.assertEqual(client.terminate(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
