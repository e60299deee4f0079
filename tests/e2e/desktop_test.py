"""End-to-end tests of the client on a desktop that is not set up for it: the
pages' language on an English system, and windows that a user asks for while
they are minimized."""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_test import RigTest, write_settings  # noqa: E402
from harness import WAIT, Driver  # noqa: E402


class LocaleTest(RigTest):
    """The engine and every page speak Chinese whatever the system's
    language: dates and times as a Chinese reader writes them, 24-hour, and
    every date and time field wide enough for its text."""

    def test_english_system(self):
        rig = self.rig
        rig.env.update({"LANG": "en_US.UTF-8", "LANGUAGE": "en_US:en", "LC_ALL": "en_US.UTF-8"})
        client = self.start(pages="main=_test/datetime.html")
        prefix = "[probe] 现场 = locale "
        got = json.loads(client.wait_stdout(prefix)[len(prefix):])
        self.assertEqual({k: got[k] for k in ("language", "languages", "intl", "hourCycle", "time")},
                         {"language": "zh-CN", "languages": ["zh-CN"], "intl": "zh-CN", "hourCycle": "h23",
                          "time": "14:05"})
        self.assertEqual(len(got["fields"]), 6)
        for field in got["fields"]:
            self.assertGreaterEqual(field["width"], field["need"], field)
        rig.screenshot("datetime-fields.png", window=self.main_window())


class RequestedWindowTest(RigTest):
    """A minimized window that a user asks for comes back restored, mapped
    and in front: the page window (open_client_window), the settings window
    (tray 设置…, the board's gear) and main (tray 大屏首页, 教师端)."""

    def setUp(self):
        super().setUp()
        # The tray host sits at the top right: the widget goes to the bottom.
        write_settings(self.rig, {"widget_dock": 4})
        self.driver = Driver()
        self.addCleanup(self.driver.close)
        self.start(pages="main=%s" % self.driver.page())
        self.driver.wait_event("main", "ready")
        self.rig.wait_for_message("启动后窗口 page：")

    def minimize(self, wid):
        self.rig.x("xdotool", "windowminimize", "--sync", str(wid))
        self.wait_state(wid, "_NET_WM_STATE_HIDDEN")
        self.assertIn("Iconic", self.rig.x("xprop", "-id", str(wid), "WM_STATE"))

    def assert_in_front(self, wid, what):
        rig = self.rig

        def shown():
            return ("_NET_WM_STATE_HIDDEN" not in rig.net_wm_state(wid)
                    and "Normal" in rig.x("xprop", "-id", str(wid), "WM_STATE", check=False)
                    and "IsViewable" in rig.x("xwininfo", "-id", str(wid), check=False)
                    and rig.x("xdotool", "getactivewindow", check=False) == str(wid))

        end = time.time() + WAIT
        while time.time() < end and not shown():
            time.sleep(0.1)
        self.assertTrue(shown(), "%s: %s, %s, active %s" % (
            what, rig.net_wm_state(wid), rig.x("xprop", "-id", str(wid), "WM_STATE", check=False),
            rig.x("xdotool", "getactivewindow", check=False)))

    def call(self, name, args=None):
        kind, answer, _ = self.driver.call(name, args)
        self.assertEqual(kind, "ok", "%s: %s" % (name, answer))

    def test_minimized_windows_come_back(self):
        rig = self.rig
        main = self.main_window()

        # The page window, asked for again by a page.
        self.call("open_client_window", {"path": "app/timetable.html"})
        page = rig.wait_window("课程表")
        self.minimize(page)
        self.call("open_client_window", {"path": "app/timetable.html"})
        self.assert_in_front(page, "open_client_window")

        # The settings window: the board's gear, then the tray's 设置….
        self.call("client_action", {"action": "open_settings"})
        settings = rig.wait_window("Tessly · 设置")
        self.minimize(settings)
        self.call("client_action", {"action": "open_settings"})
        self.assert_in_front(settings, "open_settings")
        self.minimize(settings)
        self.open_menu()
        rig.x("xdotool", "key", "Up", "Up", "Return")
        self.assert_in_front(settings, "tray 设置…")

        # Main: 大屏首页, then 教师端 (its page leaves the driver's).
        for keys, path in ((["Up"] * 7, "app/index.html"), (["Up"] * 6, "app/teacher.html")):
            self.minimize(main)
            self.open_menu()
            rig.x("xdotool", "key", *keys, "Return")
            rig.wait_for_message("主窗口已导航：" + path, exact=True)
            self.assert_in_front(main, path)


if __name__ == "__main__":
    unittest.main()
