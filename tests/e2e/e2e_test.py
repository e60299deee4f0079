"""End-to-end tests of the real client on the rig's desktop. Each class gets
its own desktop and HOME, so ctest runs them side by side."""

import datetime
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import WAIT, Client, Driver, FakeServer, KeyboardGrabWatch, ReportServer, Rig, TrayHost  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

START_LINES = [
    "悬浮窗窗口已创建",
    "设置窗口已创建（隐藏）",
    "页面窗口已创建（隐藏）",
    "鼠标穿透 -> true",
]


def started_line(rig):
    return "客户端启动完成（版本 0.1.1 构建 2026-09-29 20:22）；日志：" + rig.log_path


class RigTest(unittest.TestCase):
    """A private desktop and HOME per test; every client started is ended."""
    rig_args = {}
    tray_host = False  # a tray host on the session bus (TrayHost) before any client

    def setUp(self):
        self.rig = Rig(**self.rig_args)
        self.clients = []
        if self.tray_host:
            self.host = TrayHost(self.rig)
            self.addCleanup(self.host.close)

    def tearDown(self):
        for c in self.clients:
            c.kill()
        self.rig.stop()

    def start(self, *args, **kw):
        c = Client(self.rig, args, **kw)
        self.clients.append(c)
        return c

    def main_window(self):
        self.rig.wait_window("Tessly")
        # The page window shares the title but starts hidden.
        wins = self.rig.visible_windows("Tessly")
        self.assertEqual(len(wins), 1, wins)
        return wins[0]

    def open_menu(self):
        """Opens the tray menu; answers its window once it takes keys."""
        rig = self.rig
        # The last menu may still be on its way out.
        end = time.time() + WAIT
        while time.time() < end and self.menus():
            time.sleep(0.05)
        with KeyboardGrabWatch(rig) as grab:
            rig.x("xdotool", "mousemove", *map(str, rig.tray_icon()), "click", "3")
            while time.time() < end and not self.menus():
                time.sleep(0.05)
            menus = self.menus()
            self.assertTrue(menus, "the tray menu did not open")
            # Keys pressed before the menu has the keyboard go elsewhere.
            self.assertTrue(grab.wait(), "the tray menu never took the keyboard")
        return menus[0]

    def menus(self):
        # The menu is a window of the client without a title on the desktop
        # itself (the tray icon's window, of the same name, is in the panel).
        out = self.rig.x("xdotool", "search", "--onlyvisible", "--class", "qvl-desktop", check=False)
        return [w for w in out.split() if self.rig.x("xdotool", "getwindowname", w, check=False) == "qvl-desktop"
                and re.search(r"Parent window id: \S+ \(the root window\)",
                              self.rig.x("xwininfo", "-children", "-id", w, check=False))]

    def wait_state(self, wid, state, present=True, timeout=WAIT):
        end = time.time() + timeout
        while time.time() < end and (state in self.rig.net_wm_state(wid)) != present:
            time.sleep(0.1)
        self.assertEqual(state in self.rig.net_wm_state(wid), present, self.rig.net_wm_state(wid))


class StartupTest(RigTest):
    """Start-up lines, the frameless main window, single instance, the watchdog
    beside a running client, close-to-hide, SIGTERM and geometry memory."""

    def test_rig_env_file_alone_reaches_the_desktop(self):
        # `. DIR/env` in a bare shell: the programs it starts find the display and the bus.
        env_file = os.path.join(self.rig.dir, "rig", "env")
        r = subprocess.run(
            ["sh", "-c", ". '%s' && xdpyinfo >/dev/null && dbus-send --session --print-reply "
             "--dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames >/dev/null" % env_file],
            env={"PATH": os.environ["PATH"]}, capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_client_lifecycle(self):
        rig = self.rig
        # The client's own view of main, maximized or not, on its standard output.
        probe = os.path.join(rig.dir, "maximized_probe.js")
        with open(probe, "w") as f:
            f.write("""(function () {
  'use strict';
  var api = window.__TESSLY__, last = null;
  if (!api || api.window.label !== 'main' || window.__MAXIMIZED_PROBE__) return;
  window.__MAXIMIZED_PROBE__ = true;
  (function poll() {
    api.window.isMaximized().then(function (m) {
      if (m !== last) api.invoke('probe_report', { data: 'maximized ' + m });
      last = m;
    }).finally(function () { setTimeout(poll, 100); });
  })();
})();
""")
        client = self.start(probe=probe)
        rig.wait_for_message(started_line(rig), exact=True)
        msgs = rig.messages()
        self.assertEqual(msgs[:5], START_LINES + [started_line(rig)])
        client.wait_stdout("[trace] load main ok qvl://app/app/index.html")
        # The hidden settings window's page reads the state once at load.
        rig.wait_for_message("设置页读取状态", exact=True)

        main = self.main_window()
        hints = rig.x("xprop", "-id", str(main), "_MOTIF_WM_HINTS")
        # flags, functions, decorations, …: decorations 0 is no frame.
        self.assertRegex(hints, r"= 0x2, 0x[0-9a-f]+, 0x0,")

        # The tray icon sits in the tray host's panel.
        end = time.time() + WAIT
        while time.time() < end and not rig.tray_icons():
            time.sleep(0.1)
        self.assertIn("qvl-desktop", rig.tray_icons())

        # A second launch hands over before its own start-up (which would
        # empty the log and show the settings window), exits 0 and logs
        # nothing; main comes back from the task bar to the front. The settle
        # thread's lines come a moment after start-up: once they are in, any
        # further line would be the second launch's, but for the report of
        # the settle thread's probe of the settings page, which comes when
        # that page gets to it.
        rig.wait_for_message(SETTLE_LINES[-1], exact=True)
        rig.x("xdotool", "windowminimize", "--sync", str(main))

        def own_lines():
            return [l for l in rig.log_lines() if "探针现场：设置页现场：" not in l]

        before = own_lines()
        second = subprocess.run([os.environ["TESSLY_EXE"], "--settings"], env=rig.env,
                                capture_output=True, timeout=WAIT)
        self.assertEqual(second.returncode, 0, second.stderr)
        end = time.time() + WAIT
        while time.time() < end and ("_NET_WM_STATE_HIDDEN" in rig.net_wm_state(main)
                                     or rig.x("xdotool", "getactivewindow", check=False) != str(main)):
            time.sleep(0.1)
        self.assertNotIn("_NET_WM_STATE_HIDDEN", rig.net_wm_state(main))
        self.assertEqual(rig.x("xdotool", "getactivewindow"), str(main))
        self.assertEqual(rig.visible_windows("Tessly · 设置"), [])
        self.assertEqual(own_lines(), before)

        # A watchdog started beside the running client ends with its child.
        wd = subprocess.run([os.environ["TESSLY_EXE"], "--watchdog"], env=rig.env,
                            capture_output=True, timeout=WAIT)
        self.assertEqual(wd.returncode, 0)
        rig.wait_for_message("[守护] 主程序正常退出，守护一同退出", exact=True)

        # Closing main hides it.
        rig.x("wmctrl", "-i", "-c", hex(main))
        rig.wait_for_message("窗口 main 被关闭 → 已收起（不销毁）", exact=True)
        end = time.time() + WAIT
        while time.time() < end and rig.visible_windows("Tessly"):
            time.sleep(0.1)
        self.assertEqual(rig.visible_windows("Tessly"), [])
        self.assertIsNone(client.proc.poll())

        # Shown again by a second launch; maximized; SIGTERM exits 0 and the
        # geometry memory is written.
        subprocess.run([os.environ["TESSLY_EXE"]], env=rig.env, timeout=WAIT, check=True)
        main = self.main_window()
        rig.x("wmctrl", "-i", "-r", hex(main), "-b", "add,maximized_vert,maximized_horz")
        client.wait_stdout("[probe] 现场 = maximized true")
        self.assertEqual(client.terminate(), 0)
        with open(rig.state_path) as f:
            state = json.load(f)
        self.assertTrue(state["main"]["maximized"], state)
        self.assertTrue(state["main"]["visible"], state)

        again = self.start()
        rig.wait_for_message(started_line(rig), exact=True)
        main = self.main_window()
        self.wait_state(main, "_NET_WM_STATE_MAXIMIZED_VERT")
        self.assertEqual(again.terminate(), 0)

    def test_no_display_is_fatal_and_logs_nothing(self):
        env = dict(self.rig.env)
        env.pop("DISPLAY")
        env.pop("WAYLAND_DISPLAY", None)
        r = subprocess.run([os.environ["TESSLY_EXE"]], env=env, capture_output=True, text=True,
                           timeout=WAIT)
        self.assertEqual(r.returncode, 101)
        self.assertIn("DISPLAY", r.stderr)
        self.assertEqual(self.rig.log_lines(), [])


    def test_missing_web_engine_is_fatal(self):
        env = dict(self.rig.env)
        env["QTWEBENGINEPROCESS_PATH"] = "/nonexistent/QtWebEngineProcess"
        r = subprocess.run([os.environ["TESSLY_EXE"]], env=env, capture_output=True, text=True,
                           timeout=WAIT)
        self.assertEqual(r.returncode, 101)
        self.assertIn("QtWebEngineProcess", r.stderr)
        self.assertEqual(self.rig.log_lines(), [])


class WatchdogTest(RigTest):
    """A client killed by a signal is restarted 2 s later; a normal end ends
    the watchdog."""

    def child_pid(self):
        out = subprocess.run(["pgrep", "-P", str(self.wd.proc.pid)], capture_output=True,
                             text=True).stdout.split()
        return int(out[0]) if out else None

    def test_restart_after_kill(self):
        rig = self.rig
        self.wd = self.start("--watchdog")
        rig.wait_for_message(started_line(rig), exact=True)
        first = self.child_pid()
        self.assertIsNotNone(first)

        # The restarted client moves the log aside: follow it closely.
        os.kill(first, 9)
        seen = []
        crash = "[守护] 主程序异常退出（代码 137），第 1 次重启"
        end = time.time() + WAIT
        crash_stamp = None
        start_stamp = None
        while time.time() < end and start_stamp is None:
            for line in rig.log_lines():
                if line not in seen:
                    seen.append(line)
                stamp = int(line[1:line.index("]")])
                if line.endswith("] " + crash) and crash_stamp is None:
                    crash_stamp = stamp
                if crash_stamp and line.endswith(started_line(rig)) and stamp > crash_stamp:
                    start_stamp = stamp
            time.sleep(0.02)
        self.assertIsNotNone(crash_stamp, seen)
        self.assertIsNotNone(start_stamp, seen)
        self.assertGreaterEqual(start_stamp - crash_stamp, 2000)
        self.assertNotEqual(self.child_pid(), first)
        # The killed run's lines and the watchdog's line about it stay beside the new log.
        with open(rig.log_path + ".1", encoding="utf-8") as f:
            kept = f.read()
        self.assertIn("] " + crash + "\n", kept)
        self.assertIn("] " + started_line(rig) + "\n", kept)

        # SIGTERM to the client: it exits 0 and the watchdog ends with it.
        os.kill(self.child_pid(), 15)
        self.assertEqual(self.wd.proc.wait(WAIT), 0)
        rig.wait_for_message("[守护] 主程序正常退出，守护一同退出", exact=True)

    def test_stop_signals_reach_the_client(self):
        rig = self.rig
        for sig in (signal.SIGTERM, signal.SIGINT):
            self.wd = self.start("--watchdog")
            rig.wait_for_message(started_line(rig), exact=True)
            child = self.child_pid()
            self.assertIsNotNone(child)
            os.kill(self.wd.proc.pid, sig)
            # The client ends by its normal path; the watchdog waits for it, then ends.
            self.assertEqual(self.wd.proc.wait(WAIT), 0, sig)
            with self.assertRaises(ProcessLookupError):
                os.kill(child, 0)
            rig.wait_for_message("[守护] 主程序正常退出，守护一同退出", exact=True)
            os.remove(rig.log_path)


class SingleInstanceTest(RigTest):
    """One client per user whatever the timing: a frozen client keeps its
    place, launches at once make one client, a killed one leaves nothing in
    the way."""

    FROZEN = "qvl-desktop: 已有客户端在运行，但它 20 秒内没有响应；不再启动第二个客户端"

    def client_pids(self):
        """The live client processes of this rig's user folders (stopped ones too)."""
        exe = os.path.realpath(os.environ["TESSLY_EXE"])
        marker = ("XDG_RUNTIME_DIR=" + self.rig.env["XDG_RUNTIME_DIR"]).encode()
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.readlink("/proc/%s/exe" % entry) != exe:
                    continue
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if marker in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                continue  # gone, or a zombie
        return sorted(pids)

    def started_count(self):
        return self.rig.messages().count(started_line(self.rig))

    def ended(self, client, timeout=WAIT):
        """The exit code and standard error of a launch that should end by itself."""
        code = client.proc.wait(timeout)
        client._close()
        return code, client.stderr

    def test_frozen_client_is_never_replaced(self):
        rig = self.rig
        first = self.start()
        rig.wait_for_message(started_line(rig), exact=True)
        rig.wait_for_message(SETTLE_LINES[-1], exact=True)
        before = rig.log_lines()
        os.kill(first.proc.pid, signal.SIGSTOP)
        try:
            # A launch by hand, and a watchdog (a log-on start) beside it.
            launch, watchdog = self.start("--settings"), self.start("--watchdog")
            code, err = self.ended(launch)
            self.assertEqual(code, 102, err)
            self.assertIn(self.FROZEN, err)
            # Its client's refusal is no crash: the watchdog ends at once and says why.
            code, err = self.ended(watchdog)
            why = "已有客户端在运行但没有响应，主程序没有启动（代码 102）；这不是崩溃，守护退出，不再拉起"
            self.assertEqual(code, 102, err)
            self.assertEqual(err.count(self.FROZEN), 1, err)
            self.assertIn("qvl-desktop --watchdog: " + why, err)
            self.assertEqual(self.client_pids(), [first.proc.pid])
            # The launches never reached the log; the watchdog's own lines did.
            after = rig.log_lines()
            self.assertEqual(after[:len(before)], before)
            self.assertEqual([l.split("] ", 1)[1] for l in after[len(before):]],
                             ["[守护] 守护启动：%s []" % os.path.realpath(os.environ["TESSLY_EXE"]),
                              "[守护] " + why])
        finally:
            os.kill(first.proc.pid, signal.SIGCONT)

        # Awake again, it still is the one client and answers the next launch.
        code, err = self.ended(self.start())
        self.assertEqual(code, 0, err)
        self.assertEqual(self.client_pids(), [first.proc.pid])
        self.assertEqual(self.started_count(), 1)
        self.assertEqual(first.terminate(), 0)

    def test_launches_at_once_make_one_client(self):
        rig = self.rig
        sock = os.path.join(rig.env["XDG_RUNTIME_DIR"], "com.orvk.qvl-%d.sock" % os.getuid())
        # The first client has taken its place (its socket is there) and not
        # yet answered anyone: launches that found a client there once took
        # the place over when no answer came soon and started a second one.
        # It stays frozen there for as long as the launches wait for it.
        first = self.start()
        end = time.time() + WAIT
        while time.time() < end and not os.path.exists(sock):
            time.sleep(0.01)
        os.kill(first.proc.pid, signal.SIGSTOP)
        try:
            launches = [self.start() for _ in range(3)]
            end = time.time() + WAIT
            while time.time() < end and any(c.proc.poll() is None for c in launches):
                time.sleep(0.1)
            self.assertEqual([c.proc.poll() for c in launches], [102] * 3,
                             "launches still running beside the first: %r" % self.client_pids())
            for c in launches:
                code, err = self.ended(c)
                self.assertIn(self.FROZEN, err)
            self.assertEqual(self.client_pids(), [first.proc.pid])
        finally:
            os.kill(first.proc.pid, signal.SIGCONT)
        rig.wait_for_message(started_line(rig), exact=True)

        # Answering, it takes launches at once: they all hand over.
        launches = [self.start() for _ in range(3)]
        for c in launches:
            code, err = self.ended(c)
            self.assertEqual(code, 0, err)
        self.assertEqual(self.client_pids(), [first.proc.pid])
        self.assertEqual(self.started_count(), 1)
        self.assertEqual(first.terminate(), 0)

    def test_killed_clients_socket_is_cleaned_up(self):
        rig = self.rig
        run = rig.env["XDG_RUNTIME_DIR"]
        sock = os.path.join(run, "com.orvk.qvl-%d.sock" % os.getuid())
        first = self.start()
        rig.wait_for_message(started_line(rig), exact=True)
        self.assertTrue(stat.S_ISSOCK(os.stat(sock).st_mode))
        # Alive, it takes a launch's hand-over.
        code, err = self.ended(self.start())
        self.assertEqual(code, 0, err)
        self.assertEqual(self.client_pids(), [first.proc.pid])

        # The client alone: the web engine's helpers it started may outlive
        # it for a moment, and must not keep its place.
        os.kill(first.proc.pid, signal.SIGKILL)
        first.proc.wait(WAIT)
        self.assertTrue(os.path.exists(sock))
        os.remove(rig.log_path)

        second = self.start()
        rig.wait_for_message(started_line(rig), exact=True)
        code, err = self.ended(self.start())
        self.assertEqual(code, 0, err)
        self.assertEqual(self.client_pids(), [second.proc.pid])
        self.assertEqual(second.terminate(), 0)


class FilesTest(RigTest):
    """Whatever stands where the client's files belong never stops it, and
    main comes back at every start in its remembered geometry."""

    def test_no_regular_file_in_place_of_the_files(self):
        rig = self.rig
        settings = os.path.join(rig.env["XDG_CONFIG_HOME"], "com.orvk.qvl", "client-settings.json")
        socket_file = os.path.join(rig.env["XDG_RUNTIME_DIR"], "com.orvk.qvl-%d.sock" % os.getuid())
        folders = (settings, rig.state_path, socket_file)
        for path in folders:
            os.makedirs(os.path.join(path, "keep"))
        client = self.start()
        rig.wait_for_message(started_line(rig), exact=True)
        self.main_window()
        self.assertEqual(client.terminate(), 0)
        for path in folders:
            self.assertTrue(os.path.isdir(os.path.join(path, "keep")), path)

        # A pipe nobody writes in place of the settings; the log a folder.
        shutil.rmtree(settings)
        os.mkfifo(settings)
        os.remove(rig.log_path)
        os.makedirs(os.path.join(rig.log_path, "keep"))
        client = self.start()
        client.wait_stdout("[trace] load main ok ")
        self.main_window()
        self.assertEqual(client.terminate(), 0)
        self.assertTrue(stat.S_ISFIFO(os.stat(settings).st_mode))

    def test_main_comes_back_at_every_start(self):
        rig = self.rig
        client = self.start()
        rig.wait_for_message(started_line(rig), exact=True)
        main = self.main_window()
        rig.x("xdotool", "windowsize", "--sync", str(main), "1000", "700")
        rig.x("xdotool", "windowmove", "--sync", str(main), "120", "90")
        rig.x("wmctrl", "-i", "-r", hex(main), "-b", "add,maximized_vert,maximized_horz")
        self.wait_state(main, "_NET_WM_STATE_MAXIMIZED_VERT")
        # Closed (hidden) when the client ends.
        rig.x("wmctrl", "-i", "-c", hex(main))
        rig.wait_for_message("窗口 main 被关闭 → 已收起（不销毁）", exact=True)
        self.assertEqual(client.terminate(), 0)
        with open(rig.state_path) as f:
            state = json.load(f)["main"]
        self.assertEqual((state["visible"], state["maximized"], state["width"], state["height"]),
                         (False, True, 1000, 700), state)

        client = self.start()
        main = self.main_window()
        self.wait_state(main, "_NET_WM_STATE_MAXIMIZED_VERT")
        rig.x("wmctrl", "-i", "-r", hex(main), "-b", "remove,maximized_vert,maximized_horz")
        self.wait_state(main, "_NET_WM_STATE_MAXIMIZED_VERT", present=False)
        end = time.time() + WAIT
        geometry = ""
        while time.time() < end and "1000x700" not in geometry:
            geometry = rig.x("xdotool", "getwindowgeometry", str(main))
            time.sleep(0.1)
        self.assertIn("Geometry: 1000x700", geometry)
        self.assertEqual(client.terminate(), 0)


class ProjectorTest(RigTest):
    """A main window remembered on a 1920 × 1080 desktop, started on a
    1366 × 768 projector: it comes back whole inside the work area, in its
    remembered maximized or full-screen state."""
    rig_args = {"screen": "1366x768"}

    def work_area(self):
        out = self.rig.x("xprop", "-root", "_NET_WORKAREA")
        return tuple(int(v) for v in re.findall(r"-?\d+", out.split("=", 1)[1])[:4])

    def test_remembered_geometry_of_a_larger_screen(self):
        rig = self.rig
        wx, wy, ww, wh = self.work_area()
        os.makedirs(os.path.dirname(rig.state_path), exist_ok=True)
        for state in ("", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_FULLSCREEN"):
            with open(rig.state_path, "w") as f:
                json.dump({"main": {"x": 432, "y": 216, "width": 1240, "height": 840, "visible": True,
                                    "maximized": "MAXIMIZED" in state, "fullscreen": "FULLSCREEN" in state}}, f)
            client = self.start()
            main = self.main_window()
            if state:
                self.wait_state(main, state)
                rig.x("wmctrl", "-i", "-r", hex(main), "-b",
                      "remove," + ("fullscreen" if "FULLSCREEN" in state else "maximized_vert,maximized_horz"))
                self.wait_state(main, state, present=False)

            def inside(g):
                return g[0] >= wx and g[1] >= wy and g[0] + g[2] <= wx + ww and g[1] + g[3] <= wy + wh

            end = time.time() + WAIT
            while time.time() < end and not inside(rig.geometry(main)):
                time.sleep(0.1)
            g = rig.geometry(main)
            self.assertTrue(inside(g), (state, g, (wx, wy, ww, wh)))
            # Cut to the work area's height; the width fits and is kept.
            self.assertEqual(g[2:], (1240, min(840, wh)), state)
            self.assertEqual(client.terminate(), 0)


class OutputTest(RigTest):
    """Standard output carries the client's own lines only; notification
    bodies are escaped for a service that reads markup, and sent as they are
    to one that does not."""

    def test_stdout_and_notification_bodies(self):
        rig = self.rig
        # An "xdg-open" that talks on its standard output, as browsers do.
        bin_dir = os.path.join(rig.dir, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\necho "Opening in existing browser session."\necho "opened $1" >&2\n')
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        rig.env["PATH"] = bin_dir + os.pathsep + rig.env["PATH"]
        client = self.start(pages="main=_test/notices.html")

        def bodies(after=0):
            return [n[2] for n in rig.notifications_received()[after:] if n[1].startswith("markup ")]

        def wait_body(pattern, after=0):
            end = time.time() + WAIT
            while time.time() < end and not any(re.fullmatch(pattern, b) for b in bodies(after)):
                time.sleep(0.1)
            self.assertTrue(any(re.fullmatch(pattern, b) for b in bodies(after)), bodies(after)[-5:])

        # dunst announces body markup: the text arrives escaped, so it shows as sent.
        wait_body(r"5 &lt; 6 &amp; 7 &lt;b&gt;x&lt;/b&gt; #\d+")
        self.assertTrue(all(b.startswith("5 &lt; 6 &amp; 7") for b in bodies()), bodies()[:5])
        end = time.time() + WAIT
        while time.time() < end and not any(l.startswith("opened http") for l in client.stderr):
            time.sleep(0.1)
        self.assertTrue(any(l.endswith("/from-page") for l in client.stderr if l.startswith("opened ")))
        self.assertEqual([l for l in client.stdout if not l.startswith(("[trace] ", "[probe] "))], [])
        self.assertIn("Opening in existing browser session.", client.stderr)
        # Nor does the web engine's set-up report reach the terminal.
        self.assertEqual([l for l in client.stderr
                          if l.startswith(("qt.webenginecontext", "Init Parameters", "GL Type", "  *  "))], [])

        # Another service that reads no markup takes over: asked afresh.
        seen = len(rig.notifications_received())
        rig.restart_notifications(markup=False)
        wait_body(r"5 < 6 & 7 <b>x</b> #\d+", after=seen)
        self.assertEqual(client.terminate(), 0)
        self.assertEqual([l for l in client.stdout if not l.startswith(("[trace] ", "[probe] "))], [])


class PageApiTest(RigTest):
    """A fixture page calls the page API: errors, the grant, notify, the page
    window; pages of another origin get nothing."""

    def setUp(self):
        super().setUp()
        self.server = ReportServer()

    def tearDown(self):
        super().tearDown()
        self.server.close()

    def test_commands(self):
        rig = self.rig
        client = self.start(pages="main=_test/commands.html?remote=" + self.server.origin())
        line = client.wait_stdout("[probe] 现场 = commands ")
        out = json.loads(line[len("[probe] 现场 = commands "):])
        self.assertEqual(out["label"], "main")
        self.assertEqual(out["missing"], {"err": "Command no_such_command not found"})
        self.assertEqual(out["wrongCase"], {"err": "Command Notify not found"})
        self.assertEqual(out["noBody"], {"err": "command notify missing required key body"})
        self.assertEqual(out["badType"], {
            "err": "invalid args `fullscreen` for command `boot_to`: invalid type: "
                   "string \"true\", expected a boolean"})
        self.assertEqual(out["fullscreen"],
                         {"err": "Command plugin:window|set_fullscreen not allowed by ACL"})
        self.assertEqual(out["notify"], {"ok": None})
        self.assertEqual(out["appName"], {"ok": "Tessly"})
        self.assertIn("err", out["fileUrl"])
        self.assertEqual(out["maximized"], {"ok": False})
        self.assertEqual(out["openWindow"], {"ok": None})

        msgs = rig.messages()
        i = msgs.index("页面路径带的查询串已忽略：class=3")
        self.assertEqual(msgs[i + 1], "页面窗口已导航并显示：app/timetable.html")
        rig.wait_window("课程表")

        end = time.time() + WAIT
        while time.time() < end and not any(n[1:] == ["澜课测试", "通知正文 e2e"]
                                            for n in rig.notifications_received()):
            time.sleep(0.1)
        self.assertIn(["Tessly", "澜课测试", "通知正文 e2e"], rig.notifications_received())

        # The channel transport never reaches a page's own scripts, local ones
        # included: only the page API talks to the bridge.
        self.assertEqual(out["qt"], "undefined")
        # Another origin, framed in a local page and then as the page itself:
        # no page API, no transport, and no reading of the client's files.
        for where in ("frame", "top"):
            r = self.server.wait(where)
            self.assertEqual(r["api"], "undefined", r)
            self.assertEqual(r["qt"], "undefined", r)
            self.assertFalse(r["transport"], r)
            self.assertEqual(r["xhr"], "error", r)
        self.assertFalse(any(n[1] == "remote" for n in rig.notifications_received()))

    def test_local_fetch(self):
        client = self.start(pages="main=_test/fetch.html?remote=" + self.server.origin())
        line = client.wait_stdout("[probe] 现场 = fetch ")
        out = json.loads(line[len("[probe] 现场 = fetch "):])
        self.assertEqual(out["css"], {
            "status": 200, "ok": True, "statusText": "OK", "type": "basic",
            "url": "qvl://app/app/assets/app.css", "contentType": "text/css; charset=utf-8",
            "length": out["css"].get("length"), "used": True})
        self.assertGreater(out["css"]["length"], 1000)
        # Every address is answered: the boot page for one that names no file.
        self.assertEqual(out["boot"], {
            "status": 200, "ok": True, "statusText": "OK", "type": "basic",
            "url": "qvl://app/api/day?class=1", "contentType": "text/html; charset=utf-8",
            "title": "澜课", "json": "SyntaxError"})
        self.assertEqual(out["json"], {"fixture": "data", "n": [1, 2, 3]})
        self.assertEqual(out["png"]["blobType"], "image/png")
        self.assertEqual(out["png"]["magic"], "PNG")
        self.assertEqual(out["png"]["blobSize"], out["png"]["bytes"])
        self.assertEqual(out["head"], {"status": 200, "length": 0})
        # What the engine's fetch does with an address it cannot load.
        for key in ("post", "otherHost"):
            self.assertEqual(out[key], {"err": "TypeError", "msg": "Failed to fetch"}, key)
        self.assertEqual(out["aborted"]["err"], "AbortError")
        # Other origins keep the engine's fetch (an opaque answer is its own).
        self.assertEqual(out["remote"], {"type": "opaque", "status": 0})


class StorageTest(RigTest):
    """Local storage is shared between windows and survives a restart."""

    def test_shared_and_persistent(self):
        pages = ("main=_test/storage.html?mode=write&value=bind-42;"
                 "settings=_test/storage.html?mode=read")
        first = self.start(pages=pages)
        first.wait_stdout("[probe] 现场 = storage main wrote bind-42")
        first.wait_stdout("[probe] 现场 = storage settings read")
        self.assertEqual(first.probe_reports("storage settings"), ["storage settings read bind-42"])
        # The web engine writes local storage to the profile's folder a few
        # seconds after a change; a client ended before that keeps the change
        # only if the engine's flush at exit gets through, which a busy
        # machine does not always allow. The restart is about the former.
        folder = os.path.join(self.rig.env["XDG_DATA_HOME"], "com.orvk.qvl", "webview", "Local Storage")
        end = time.time() + WAIT
        while time.time() < end and not any_file_holds(folder, b"bind-42"):
            time.sleep(0.2)
        self.assertTrue(any_file_holds(folder, b"bind-42"))
        self.assertEqual(first.terminate(), 0)

        second = self.start(pages="main=_test/storage.html?mode=read")
        second.wait_stdout("[probe] 现场 = storage main read")
        self.assertEqual(second.probe_reports("storage main"), ["storage main read bind-42"])
        self.assertEqual(second.terminate(), 0)


def any_file_holds(folder, data):
    """Whether a file below the folder holds those bytes."""
    for parent, _, files in os.walk(folder):
        for name in files:
            try:
                with open(os.path.join(parent, name), "rb") as f:
                    if data in f.read():
                        return True
            except OSError:
                pass
    return False


def wav_frames(path):
    """Bytes of audio after the header of a WAV file (0 when there is none)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return 0
    return len(data) - 44 if data[:4] == b"RIFF" and len(data) > 44 else 0


def sent_to_engine(log):
    """Texts that speech-dispatcher handed to its output module, and the
    voices it set, in order (its full-width commas come out as ",")."""
    texts = re.findall(r"Command sent to output module: \|<speak>(.*?)</speak>\|", log)
    voices = re.findall(r"^synthesis_voice=(.*)$", log, re.M)
    return texts, voices


class SpeechTest(RigTest):
    """speechSynthesis in a local page reaches speech-dispatcher through the
    client's engine; without a working engine it ends in onerror, never hangs."""

    def run_page(self, mode=""):
        client = self.start(pages="main=_test/speech.html" + mode)
        # The page's steps give up after a minute each.
        line = client.wait_stdout("[probe] 现场 = speech ", timeout=WAIT + 180)
        return client, json.loads(line[len("[probe] 现场 = speech "):])

    def test_speaks_and_cancels(self):
        self.rig.speech_engine()
        client, out = self.run_page()
        self.assertEqual(out["voicesAtFirst"], 0)
        self.assertTrue(out["voicesChanged"], out)
        self.assertGreater(out["voiceCount"], 0)
        # espeak-ng's Mandarin voice, found by its language.
        self.assertTrue(out["zhVoice"].startswith("Chinese (Mandarin"), out)
        self.assertTrue(out["pendingAfterSpeak"])
        self.assertEqual(out["first"], ["start", "end"])
        self.assertFalse(out["speakingAfterEnd"])
        # The spoken one is interrupted, the queued one never starts.
        self.assertEqual(out["cancelled"], [["start", "error:interrupted"], ["error:canceled"]])
        self.assertFalse(out["speakingAfterCancel"])
        self.assertFalse(out["pendingAfterCancel"])

        texts, voices = sent_to_engine(self.rig.speech_log())
        self.assertEqual(texts[0], "上课,第6节,语文。")
        self.assertTrue(texts[1].startswith("下课了,请同学们"), texts)
        self.assertNotIn("这一句排在后面,不会被读出来。", texts)
        self.assertTrue(all(v.startswith("Chinese (Mandarin") for v in voices), voices)
        self.assertGreater(wav_frames(os.path.join(self.rig.speech_dir, "speech.wav")), 22050)
        self.assertIn("[trace] speech main say 1 [%s] 上课，第6节，语文。" % out["zhVoice"], client.stdout)
        self.assertEqual(client.terminate(), 0)

    def test_missing_engine(self):
        self.rig.speech_engine(address="unix_socket:" + os.path.join(self.rig.dir, "none.sock"))
        client, out = self.run_page("?mode=broken")
        self.assertEqual(out["events"], ["error:synthesis-unavailable"])
        self.assertEqual(out["voiceCount"], 0)
        # Given up on the engine's own refusal, not after the start deadline.
        self.assertEqual(self.rig.wait_for_message("语音引擎不可用："),
                         "语音引擎不可用：Connection to speech-dispatcher failed")
        self.assertEqual(client.terminate(), 0)

    def test_stuck_engine(self):
        # A speech-dispatcher that takes the connection and never answers.
        path = os.path.join(self.rig.dir, "stuck.sock")
        sock = socket.socket(socket.AF_UNIX)
        sock.bind(path)
        sock.listen(4)
        self.addCleanup(sock.close)
        self.rig.speech_engine(address="unix_socket:" + path)
        client, out = self.run_page("?mode=broken")
        self.assertEqual(out["events"], ["error:synthesis-unavailable"])
        # The loop went on answering while the engine hung: the page API
        # answered long before the engine was given up.
        self.assertLess(out["apiMs"], out["elapsedMs"] / 2)
        self.rig.wait_for_message("语音引擎不可用：语音引擎启动超时", exact=True)
        self.assertEqual(client.terminate(), 0)


# On the board: where the brand text sits in the window once the title bar is
# up, every change of the window buttons' maximized look, numbered, and where
# the page sees the pointer move to (device pixels).
BOARD_BAR_PROBE = """(function () {
  'use strict';
  var api = window.__TESSLY__;
  if (!api || !/\\/app\\/index\\.html$/.test(location.pathname)) return;
  var say = function (text) { api.invoke('probe_report', { data: text }); };
  var n = 0;
  window.addEventListener('mousemove', function (e) {
    say('pointer ' + Math.round(e.clientX * devicePixelRatio) + ' ' + Math.round(e.clientY * devicePixelRatio));
  });
  (function wait() {
    var ctl = document.getElementById('winctl');
    if (!ctl || ctl.hidden) { setTimeout(wait, 100); return; }
    var r = document.querySelector('.brandtext').getBoundingClientRect();
    say('bar ' + JSON.stringify({ x: r.left + r.width / 2, y: r.top + r.height / 2, dpr: window.devicePixelRatio }));
    new MutationObserver(function () {
      say('winctl ' + (++n) + ' ' + (ctl.classList.contains('max') ? 'max' : 'normal'));
    }).observe(ctl, { attributes: true, attributeFilter: ['class'] });
  })();
})();
"""


class BoardTest(RigTest):
    """The board in the real client against the fake server: bound by a
    fixture page, it shows the class's homework, and at the first lesson's
    start (on the server's clock) notifies and speaks with the device voice;
    bells and server speech audio play without a gesture in main only."""

    def setUp(self):
        super().setUp()
        self.server = FakeServer()
        self.addCleanup(self.server.close)
        self.server.use_in(self.rig)

    def test_title_bar_double_click_and_drag(self):
        """A double click on the top bar's empty part maximizes and restores
        the frameless main window; pressing there and moving drags it."""
        rig, server = self.rig, self.server
        state = server.control("GET", "/__test/state")["classes"]["e27-3"]
        binding = {"id": "e27-3", "name": state["name"], "campus": "east", "campusName": "东校区",
                   "cohort": 2027, "num": 3, "code": state["code"], "ts": int(time.time() * 1000)}
        probe = os.path.join(rig.dir, "bar_probe.js")
        with open(probe, "w", encoding="utf-8") as f:
            f.write(BOARD_BAR_PROBE)
        from urllib.parse import quote
        client = self.start(pages="main=_test/open.html?to=app/index.html&bind=" + quote(json.dumps(binding), safe=""),
                            probe=probe)
        main = self.main_window()
        bar = json.loads(client.wait_stdout("[probe] 现场 = bar ")[len("[probe] 现场 = bar "):])
        px, py = str(round(bar["x"] * bar["dpr"])), str(round(bar["y"] * bar["dpr"]))
        rig.x("xdotool", "windowactivate", "--sync", str(main))
        restored = rig.geometry(main)

        def point_at_bar(up=0):
            """Puts the pointer on the bar, `up` pixels above the brand
            text's centre, once the page has seen it arrive there."""
            x, y = px, str(int(py) - up)
            # Off the spot and back: the page sees the pointer arrive even
            # where it already was.
            seen = len(client.stdout)
            rig.x("xdotool", "mousemove", "--window", str(main), str(int(x) + 3), y)
            rig.x("xdotool", "mousemove", "--window", str(main), x, y)
            arrived = "[probe] 现场 = pointer %s %s" % (x, y)
            end = time.time() + WAIT
            while time.time() < end and arrived not in client.stdout[seen:]:
                time.sleep(0.05)
            self.assertIn(arrived, client.stdout[seen:])

        def double_click(up=0):
            point_at_bar(up)
            rig.x("xdotool", "click", "--repeat", "2", "--delay", "120", "1")

        # Each run of presses at a spot of its own, farther from the last
        # than a drag needs: presses at one spot within the double-click
        # time count on from the last run.
        double_click()
        self.wait_state(main, "_NET_WM_STATE_MAXIMIZED_VERT")
        client.wait_stdout("[probe] 现场 = winctl 1 max", 20)
        double_click(up=16)
        self.wait_state(main, "_NET_WM_STATE_MAXIMIZED_VERT", present=False)
        client.wait_stdout("[probe] 现场 = winctl 2 normal", 20)

        # A press and a move: the window follows the pointer, from where
        # the restore put it back.
        end = time.time() + WAIT
        while time.time() < end and rig.geometry(main) != restored:
            time.sleep(0.1)
        before = rig.geometry(main)
        self.assertEqual(before, restored)
        point_at_bar()
        # The first move starts the window manager's move, which takes the
        # keyboard and the pointer; the others move the window.
        with KeyboardGrabWatch(rig) as grab:
            rig.x("xdotool", "mousedown", "1")
            rig.x("xdotool", "mousemove_relative", "--", "10", "5")
            self.assertTrue(grab.wait(), "the window manager never began the move")
        for _ in range(11):
            rig.x("xdotool", "mousemove_relative", "--", "10", "5")
        rig.x("xdotool", "mouseup", "1")
        end = time.time() + 20
        while time.time() < end and rig.geometry(main)[:2] == before[:2]:
            time.sleep(0.1)
        after = rig.geometry(main)
        self.assertGreater(after[0] - before[0], 60, (before, after))
        self.assertGreater(after[1] - before[1], 25, (before, after))
        self.assertEqual(after[2:], before[2:])
        self.assertNotIn("_NET_WM_STATE_MAXIMIZED", rig.net_wm_state(main))
        self.assertEqual(client.terminate(), 0)

    def test_reminder_end_to_end(self):
        rig, server = self.rig, self.server
        rig.speech_engine()
        today = datetime.date.today()
        iso = today.isoformat()
        entry = lambda x: {"k": "", "t": "", "x": x, "r": "", "s": None, "at": iso + "T07:30:00+08:00"}
        server.seed({
            "site": {"calendar": {"holidays": [], "schoolDays": [iso]}},
            "classes": {"e27-3": {
                "remind": {"voice": True, "sound": True, "prepare": False, "bellSet": "bell-wood",
                           "ttsVoice": "__device__", "voiceStart": "上课了，{name}是{subject}"},
                "schedule": {"grid": {str(today.isoweekday()): {"第1节": {"s": "语文", "t": "王老师"}}}},
                "days": {iso: {"order": ["数学", "语文"], "subjects": {
                    "数学": {"updatedAt": iso + "T07:30:00+08:00", "actor": "", "actorRole": "",
                             "entries": [entry("练习册 P12–P15")]},
                    "语文": {"updatedAt": iso + "T07:30:00+08:00", "actor": "", "actorRole": "",
                             "entries": [entry("背诵《出师表》")]}}}},
            }},
        })
        state = server.control("GET", "/__test/state")["classes"]["e27-3"]
        binding = {"id": "e27-3", "name": state["name"], "campus": "east", "campusName": "东校区",
                   "cohort": 2027, "num": 3, "code": state["code"], "ts": int(time.time() * 1000)}
        # The first lesson is at 08:00. Until the client is up, the server's
        # clock stands ten minutes before it; the main window opens the board
        # once the clock is within a minute of it.
        lesson = datetime.datetime.combine(today, datetime.time(8, 0)).timestamp()
        server.set_clock(int((lesson - 600) * 1000))

        tts = server.url + "/api/tts?voice=zh-CN-XiaoxiaoNeural&rate=%2B0%25&text=%E4%B8%8A%E8%AF%BE"
        from urllib.parse import quote
        pages = ("main=_test/autoplay.html?tts=%s&bind=%s&from=%d;settings=_test/autoplay.html?tts=%s"
                 % (quote(tts, safe=""), quote(json.dumps(binding), safe=""), (lesson - 60) * 1000,
                    quote(tts, safe="")))
        client = self.start(pages=pages, probe=os.path.join(HERE, "board_probe.js"))

        # Bells and server speech audio: played in main, refused elsewhere.
        main = json.loads(client.wait_stdout("[probe] 现场 = autoplay main ")
                          [len("[probe] 现场 = autoplay main "):])
        self.assertEqual(main, {"bell": "played", "tts": "played"})
        other = json.loads(client.wait_stdout("[probe] 现场 = autoplay settings ")
                           [len("[probe] 现场 = autoplay settings "):])
        self.assertEqual(other, {"bell": "refused:NotAllowedError", "tts": "refused:NotAllowedError"})

        # The lesson starts 15 s from now on the server's clock: the board
        # opens, bound to the seeded class, and shows its homework before.
        offset = lesson - (time.time() + 15)
        server.set_clock(int((time.time() + offset) * 1000))
        line = client.wait_stdout("[probe] 现场 = board ")
        board = json.loads(line[len("[probe] 现场 = board "):])
        self.assertLess(client.stdout_time(line) + offset, lesson, "the board came up too late")
        self.assertEqual(board["clazz"], state["name"])
        self.assertEqual(len(board["cards"]), 2, board)
        self.assertIn("练习册 P12–P15", board["cards"][0])
        self.assertIn("背诵《出师表》", board["cards"][1])
        self.assertIn("[probe] 现场 = 语音就绪：出声窗口=true", client.stdout)

        # The start reminder at 08:00:00 on the server's clock, not before.
        # The board knows that clock to half its day request's round trip.
        spoken = "上课了，第1节是语文"
        line = client.wait_stdout("[probe] 现场 = 播报：")
        self.assertEqual(line, "[probe] 现场 = 播报：" + spoken)
        fired = client.stdout_time(line) + offset - lesson
        off = board["dayMs"] / 2000
        self.assertGreaterEqual(fired, -0.25 - off)
        self.assertLess(fired, 3.5 + off)

        # dunst got the notification.
        note = ["Tessly", "上课 · 08:00", "第1节 · 语文（王老师）"]
        end = time.time() + WAIT
        while time.time() < end and note not in rig.notifications_received():
            time.sleep(0.1)
        self.assertIn(note, rig.notifications_received())

        # The device voice: the engine started and finished the sentence,
        # speech-dispatcher's espeak-ng module got it with the Mandarin voice,
        # and audio came out.
        said = client.wait_stdout("[trace] speech main say ")
        self.assertTrue(said.endswith("] " + spoken), said)
        uid = said.split()[4]
        client.wait_stdout("[trace] speech main end " + uid)
        self.assertIn("[trace] speech main start " + uid, client.stdout)
        texts, voices = sent_to_engine(rig.speech_log())
        self.assertEqual(texts, [spoken.replace("，", ",")])
        self.assertTrue(voices[-1].startswith("Chinese (Mandarin"), voices)
        self.assertGreater(wav_frames(os.path.join(rig.speech_dir, "speech.wav")), 11025)
        # Once only: no second reminder of the same lesson.
        self.assertEqual(client.probe_reports("播报："), ["播报：" + spoken])
        self.assertEqual(client.terminate(), 0)


class PortalTest(RigTest):
    """The teacher portal in main against the fake server (opened straight
    through a test page setting; the tray's 教师端 item that opens it is
    checked on the fake host): the first-use gate binds a class, and the schedule editor in the editor frame,
    which gets neither page globals nor page API of its own, saves a change."""

    def setUp(self):
        super().setUp()
        self.server = FakeServer()
        self.addCleanup(self.server.close)
        self.server.use_in(self.rig)

    def test_editor_frame_saves_a_schedule_change(self):
        client = self.start(pages="main=app/teacher.html", probe=os.path.join(HERE, "portal_probe.js"))
        client.wait_stdout("[trace] load main ok qvl://app/app/teacher.html")
        # The probe reports where it got stuck after two minutes.
        line = client.wait_stdout("[probe] 现场 = portal ", WAIT + 90)
        seen = json.loads(line[len("[probe] 现场 = portal "):])
        self.assertEqual(seen, {
            "signLine": "王芳 老师",
            "title": "课表与作息：东校区 · 高二（3）班",
            "frame": "schedule.html?embed=1&class=e27-3&code=246810",
            "state": "本班作息 14 节",
            "cell": "地理黄老师",
            "toast": "课表已保存",
        })
        state = self.server.control("GET", "/__test/state")["classes"]["e27-3"]
        self.assertEqual(state["schedule"]["grid"]["6"], {"第1节": {"s": "地理", "t": "黄老师"}})
        put = [r for r in self.server.requests("/api/schedule") if r["method"] == "PUT"]
        self.assertEqual(len(put), 1)
        self.assertEqual(put[0]["headers"]["origin"], "qvl://app")
        self.assertEqual(put[0]["headers"]["x-class-code"], "246810")
        self.assertEqual(put[0]["body"]["pass"], "3333")
        days = [r for r in self.server.requests("/api/day") if r["method"] == "GET"]
        self.assertTrue(days)
        for r in days:
            self.assertEqual(r["headers"]["x-actor"], "%E7%8E%8B%E8%8A%B3")
            self.assertNotIn("x-class-code", r["headers"])
        self.assertEqual(client.terminate(), 0)


class ManualTest(RigTest):
    """The manual and the product page in the real client: --menu=manual and
    the tray's 使用手册 show the manual in main; "打印 / 存为 PDF" saves it as
    a PDF file through the save dialog (a cancelled dialog leaves nothing
    behind); the pages' links move main between the product page, the manual
    and the board."""

    def test_menu_run_shows_the_manual(self):
        client = self.start("--menu=manual")
        self.assertEqual(client.proc.wait(WAIT), 0)
        msgs = self.rig.messages()
        self.assertIn("主窗口已导航：app/manual.html", msgs)
        self.assertIn('[菜单自检] manual → 主窗口地址=Some("qvl://app/app/manual.html") 可见=Some(true)', msgs)
        self.assertIn("[trace] load main ok qvl://app/app/manual.html", client.stdout)

    def click_print(self, client):
        line = client.wait_stdout("[probe] 现场 = print ")
        x, y = map(int, line.rsplit(" ", 1)[1].split(","))
        left, top, _, _ = self.rig.geometry(self.main_window())
        self.rig.x("xdotool", "mousemove", str(left + x), str(top + y), "click", "1")
        return self.rig.wait_window("存为 PDF")

    def test_tray_item_and_print_to_pdf(self):
        rig = self.rig
        client = self.start(probe=os.path.join(HERE, "manual_probe.js"))
        rig.wait_for_message(SETTLE_LINES[-1], exact=True)
        # The tray menu's 使用手册, the twelfth item, chosen with the keyboard.
        self.open_menu()
        rig.x("xdotool", "key", *(["Down"] * 12), "Return")
        rig.wait_for_message("主窗口已导航：app/manual.html", exact=True)
        client.wait_stdout("[trace] load main ok qvl://app/app/manual.html")

        dialog = self.click_print(client)
        rig.x("xdotool", "windowactivate", "--sync", str(dialog), "key", "Escape")
        end = time.time() + WAIT
        while time.time() < end and rig.visible_windows("存为 PDF"):
            time.sleep(0.1)
        self.assertEqual(rig.visible_windows("存为 PDF"), [])

        pdf = os.path.join(rig.dir, "manual.pdf")
        dialog = self.click_print(client)
        rig.x("xdotool", "windowactivate", "--sync", str(dialog), "key", "ctrl+a", "type", "--delay", "5", pdf)
        rig.x("xdotool", "key", "Return")
        client.wait_stdout("[trace] pdf main ok " + pdf)
        self.assertEqual([l for l in client.stdout if l.startswith("[trace] pdf ")], ["[trace] pdf main ok " + pdf])

        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
        self.assertIn("(A4)", info)
        self.assertGreaterEqual(int(re.search(r"Pages:\s+(\d+)", info).group(1)), 10)
        text = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True, text=True,
                              check=True).stdout
        pages = [p.strip() for p in text.split("\f")]
        self.assertTrue(pages[0].startswith("澜课系统 · 使用手册"), pages[0][:80])
        self.assertIn("一、设备端（教室大屏）", pages[0])
        # Print rules: no bars, contents, footer or empty screenshot slots;
        # every chapter but the first starts a page.
        for gone in ["打印 / 存为 PDF", "系统介绍", "待补截图"]:
            self.assertNotIn(gone, text)
        self.assertNotIn("1.16 常见问题", pages[0])
        for chapter in ["二、教师端", "三、管理后台", "四、桌面客户端（Windows / macOS）", "附录 A · 术语表",
                        "附录 D · 数据、备份与隐私"]:
            self.assertTrue(any(p.startswith(chapter) for p in pages), chapter)
        # Its first page as a picture.
        png = os.path.join(rig.dir, "manual-print")
        subprocess.run(["pdftoppm", "-png", "-r", "50", "-f", "1", "-l", "1", "-singlefile", pdf, png], check=True)
        with open(png + ".png", "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        w, h = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
        self.assertAlmostEqual(h / w, 297 / 210, places=2)

        note = ["Tessly", "已存为 PDF", pdf]
        end = time.time() + WAIT
        while time.time() < end and note not in rig.notifications_received():
            time.sleep(0.1)
        self.assertIn(note, rig.notifications_received())
        self.assertEqual(client.terminate(), 0)

    def test_boot_page_target_reaches_the_site_manual(self):
        server = FakeServer(browser_mode=True)
        self.addCleanup(server.close)
        server.use_in(self.rig)
        client = self.start(pages="main=app/manual.html?boot=manual", probe=os.path.join(HERE, "manual_probe.js"))
        client.wait_stdout("[trace] load main ok qvl://app/index.html?to=manual")
        client.wait_stdout("[trace] load main ok %s/manual.html" % server.url)
        # The boot page's reachability probe went first.
        probes = [r for r in server.requests("/icons/logo-192.png") if "probe" in r["query"]]
        self.assertEqual(len(probes), 1, probes)
        self.assertEqual(client.terminate(), 0)

    def test_links_between_the_pages(self):
        client = self.start(pages="main=app/intro.html?walk=1", probe=os.path.join(HERE, "manual_probe.js"))
        for address in ["app/intro.html?walk=1", "app/manual.html", "app/intro.html", "app/"]:
            client.wait_stdout("[trace] load main ok qvl://app/" + address)
        client.wait_stdout("[probe] 现场 = walk 2 ")
        self.assertEqual(client.probe_reports("walk "), ["walk 0 使用手册", "walk 1 系统介绍", "walk 2 打开大屏"])
        # All in the main window: the page window never left its blank page.
        self.assertEqual([l for l in client.stdout if l.startswith("[trace] load page ")],
                         ["[trace] load page ok qvl://app/blank.html"])
        self.assertEqual(client.terminate(), 0)


class ManageTest(RigTest):
    """The back office in the real client: its CSV export lands in the
    download folder under its own name, and a notification says where."""

    def setUp(self):
        super().setUp()
        self.server = FakeServer()
        self.addCleanup(self.server.close)
        self.server.use_in(self.rig)

    def test_export_saves_the_file(self):
        client = self.start(pages="main=app/manage.html#export", probe=os.path.join(HERE, "manage_probe.js"))
        client.wait_stdout("[probe] 现场 = manage export #export")
        saved = os.path.join(self.rig.env["HOME"], "Downloads", "班级码列表.csv")
        note = ["Tessly", "文件已保存", saved]
        end = time.time() + WAIT
        while time.time() < end and note not in self.rig.notifications_received():
            time.sleep(0.1)
        self.assertIn(note, self.rig.notifications_received())
        with open(saved, encoding="utf-8-sig", newline="") as f:
            lines = f.read().split("\r\n")
        self.assertEqual(lines[0], "校区,届,班级,班级码,布置密码,课程表状态")
        self.assertIn("东校区,2027届,高二（3）班,246810,3333,未上传", lines)
        exports = [r for r in self.server.requests("/api/manage/export.csv") if r["method"] == "GET"]
        self.assertEqual([r["headers"].get("x-hw-admin") for r in exports], ["admin-pass"])
        self.assertEqual(client.terminate(), 0)


class DriverTest(RigTest):
    """The client with the driver fixture page in main and widget: a test
    runs page commands in either and sees their answers, the client://
    events the pages get and where pointer presses land."""

    def setUp(self):
        super().setUp()
        self.driver = Driver()
        self.addCleanup(self.driver.close)
        self.client = self.start(pages="main=%s;widget=%s" % (self.driver.page(), self.driver.page()))
        self.driver.wait_event("main", "ready")
        self.driver.wait_event("widget", "ready")
        # The settle thread has tidied the windows and logged its lines.
        self.rig.wait_for_message("启动后窗口 page：")
        # The hidden settings window's page reads the state once at load.
        self.rig.wait_for_message("设置页读取状态", exact=True)

    def act(self, action, value=None):
        """A client action from the main window's page; its answer (parsed,
        raw JSON text), or fails with the rejection."""
        kind, answer, raw = self.driver.action(action, value)
        self.assertEqual(kind, "ok", "%s %r: %s" % (action, value, answer))
        return answer, raw

    def widget_window(self):
        return self.rig.wait_window("课表悬浮窗")

    def wait_geometry(self, wid, want, timeout=WAIT):
        end = time.time() + timeout
        while time.time() < end and self.rig.geometry(wid) != want:
            time.sleep(0.05)
        self.assertEqual(self.rig.geometry(wid), want)

    def press_reaches(self, x, y, label, timeout=WAIT):
        """Presses the left button at (x, y), then a pixel further right each
        time, until the page in the window `label` reports a press, or
        fails. X applies input regions, and the window manager copies them
        to its frames, after the request that changed them: a press may
        reach no page (the frame took it) or another one before that. Every
        press reaches one page at most; a press reported late still names
        itself by its place."""
        driver, first = self.driver, len(self.driver.events)
        end = time.time() + timeout
        k = 0
        while time.time() < end:
            self.rig.x("xdotool", "mousemove", str(x + k), str(y), "click", "1")
            wait = time.time() + 1
            while time.time() < wait and not any(e["kind"] == "click" and e["x"] == x + k
                                                 for e in driver.events[first:]):
                time.sleep(0.05)
            clicks = [(e["label"], e["x"], e["y"]) for e in driver.events[first:] if e["kind"] == "click"]
            places = [(cx, cy) for _, cx, cy in clicks]
            self.assertEqual(len(places), len(set(places)), clicks)
            self.assertTrue(all(x <= cx <= x + k and cy == y for cx, cy in places), clicks)
            if any(l == label for l, _, _ in clicks):
                return
            k += 1
        self.fail("presses at %d..%d,%d never reached %s: %r" % (x, x + k, y, label, clicks))

    def settings_file(self):
        with open(os.path.join(self.rig.env["XDG_CONFIG_HOME"], "com.orvk.qvl", "client-settings.json")) as f:
            return json.load(f)

    def menu_item(self, kind, options):
        """A new menu item of main's page: its {rid, id}."""
        kind, item, _ = self.driver.call("plugin:menu|new", {"kind": kind, "options": options})
        self.assertEqual(kind, "ok", item)
        return item

    def menus_drawn(self, start, changes):
        """Waits until the client has drawn `changes` changes to main's menus,
        counted in its standard output from line `start` on; answers the
        index past the line that drew the last of them."""
        end = time.time() + WAIT
        while True:
            lines, total = list(self.client.stdout[start:]), 0
            for k, line in enumerate(lines):
                m = re.match(r"\[trace\] menus main drawn after (\d+) changes$", line)
                if m:
                    total += int(m.group(1))
                    if total >= changes:
                        self.assertEqual(total, changes, lines[:k + 1])
                        return start + k + 1
            self.assertLess(time.time(), end, "%d of %d changes drawn: %r" % (total, changes, lines))
            time.sleep(0.05)


class WidgetWindowTest(DriverTest):
    """Client actions in the real client: what they save and answer, the
    widget window as X sees it, pointer pass-through, start at log-on and
    the settings window."""

    def test_actions_window_and_pass_through(self):
        rig, driver = self.rig, self.driver
        kind, state, raw = driver.call("client_state")
        self.assertEqual(kind, "ok")
        self.assertEqual(list(state), sorted(state))
        self.assertTrue(raw.startswith('{"autostart":false,'), raw)
        self.assertEqual(state["monitors"], [{"current": True, "index": 0, "label": "显示器 1 · 1920×1080"}])

        # Saved as the file holds them; the opacity comes back widened.
        self.assertEqual(self.act("widget_dock", 5)[0]["widgetDock"], 5)
        answer, raw = self.act("widget_opacity", 0.85)
        self.assertIn('"widgetOpacity":0.8500000238418579', raw)
        saved = self.settings_file()
        self.assertEqual((saved["widget_dock"], saved["widget_opacity"]), (5, 0.85))
        opacity = driver.wait_event("widget", "event")
        self.assertEqual((opacity["name"], opacity["payload"]), ("client://widget-opacity", 0.85))
        self.assertEqual([e for e in driver.events if e["label"] == "main" and e["kind"] == "event"], [])
        msgs = rig.messages()
        self.assertEqual(msgs[-4:], ["悬浮窗停靠位置 -> 5", "设置页读取状态",
                                     "悬浮窗透明度 -> 0.85", "设置页读取状态"])

        # Shown across the whole screen at the top; docked at the bottom.
        self.act("widget_dock", 1)
        answer, _ = self.act("widget_show", True)
        self.assertTrue(answer["widgetVisible"])
        widget = self.widget_window()
        self.wait_geometry(widget, (0, 0, 1920, 44))
        self.assertNotEqual(rig.x("xdotool", "getactivewindow", check=False), str(widget))
        state = rig.net_wm_state(widget)
        for flag in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"):
            self.assertIn(flag, state)
        self.act("widget_dock", 4)
        self.wait_geometry(widget, (0, 1036, 1920, 44))

        # The page's size report: the width comes back as an event.
        n = len(driver.events)
        self.act("widget_dock", 1)
        self.act("widget_resize", {"height": 200, "width": 300})
        winw = driver.wait_event("widget", "event", after=n)
        self.assertEqual((winw["name"], winw["payload"]), ("client://winw", 1920))
        self.wait_geometry(widget, (0, 0, 1920, 200))
        rig.screenshot("widget-over-main.png")

        # Over the main window (centred, from y = 120): a press at the
        # widget's position reaches the widget, or with pass-through the
        # window below it. Pass-through starts on (the saved default), set
        # before the widget was ever shown; a hidden widget takes a change
        # when shown again; a widget without it takes presses on all of
        # itself at any size.
        def hide_show():
            self.act("widget_show", False)
            self.act("widget_show", True)

        steps = ((None, "main"),
                 (lambda: self.act("click_through", False), "widget"),
                 (lambda: self.act("click_through", True), "main"),
                 (hide_show, "main"),
                 (lambda: (self.act("widget_show", False), self.act("click_through", False),
                           self.act("widget_show", True)), "widget"),
                 (lambda: (self.act("widget_show", False), self.act("click_through", True),
                           self.act("widget_show", True)), "main"),
                 (lambda: self.act("click_through", False), "widget"),
                 (lambda: (self.act("widget_resize", {"height": 400}),
                           self.wait_geometry(widget, (0, 0, 1920, 400))), "widget"))
        for step, (change, reaches) in enumerate(steps):
            if change:
                change()
            rig.wait_window("课表悬浮窗")
            with self.subTest(step=step):
                self.press_reaches(960, 360 if step == len(steps) - 1 else 160, reaches)

        self.act("widget_show", False)
        end = time.time() + WAIT
        while time.time() < end and rig.visible_windows("课表悬浮窗"):
            time.sleep(0.05)
        self.assertEqual(rig.visible_windows("课表悬浮窗"), [])

    def test_start_at_logon_and_settings_window(self):
        rig, driver = self.rig, self.driver
        entry = os.path.join(rig.env["XDG_CONFIG_HOME"], "autostart", "com.orvk.qvl.desktop")
        answer, _ = self.act("autostart", True)
        self.assertTrue(answer["autostart"])
        with open(entry) as f:
            text = f.read()
        exe = os.path.realpath(os.environ["TESSLY_EXE"])
        self.assertIn('\nExec="%s" --watchdog\n' % exe, text)
        self.assertEqual(rig.messages()[-2:], ["开机自启 -> true", "设置页读取状态"])

        # The entry as a desktop session starts it: a watchdog whose client
        # hands over to this one, and both end.
        launched = subprocess.run(["gio", "launch", entry], env=rig.env, capture_output=True, text=True,
                                  timeout=WAIT)
        self.assertEqual(launched.returncode, 0, launched.stderr)
        rig.wait_for_message("[守护] 主程序正常退出，守护一同退出", exact=True)

        answer, _ = self.act("autostart", False)
        self.assertFalse(answer["autostart"])
        self.assertFalse(os.path.exists(entry))
        self.assertEqual(driver.action("autostart", False)[:2],
                         ("err", "No such file or directory (os error 2)"))

        self.assertEqual(rig.visible_windows("Tessly · 设置"), [])
        self.act("open_settings")
        rig.wait_window("Tessly · 设置")
        self.assertEqual(rig.messages()[-2:], ["已显示设置窗口", "设置页读取状态"])
        self.assertIsNone(self.client.proc.poll())


class TwoMonitorTest(DriverTest):
    """Two displays side by side (xrandr monitors on one Xvfb screen): the
    widget moves to the next one and back, and to a chosen one."""
    rig_args = {"screen": "3840x1080", "monitors": ["1920x1080+0+0", "1920x1080+1920+0"]}

    def test_next_monitor(self):
        driver = self.driver
        monitors = driver.call("client_state")[1]["monitors"]
        self.assertEqual(monitors, [{"current": True, "index": 0, "label": "显示器 1 · 1920×1080"},
                                    {"current": False, "index": 1, "label": "显示器 2 · 1920×1080"}])
        self.act("widget_show", True)
        widget = self.widget_window()
        self.wait_geometry(widget, (0, 0, 1920, 44))

        for x in (1920, 0):
            self.assertEqual(driver.call("_test_widget_next_monitor")[:2], ("ok", None))
            self.wait_geometry(widget, (x, 0, 1920, 44))
            self.assertEqual(self.rig.messages()[-1], "悬浮窗已移到下一块显示器")
            current = [m["current"] for m in driver.call("client_state")[1]["monitors"]]
            self.assertEqual(current, [x == 0, x == 1920])

        self.act("widget_dock", 4)
        self.act("widget_monitor", 1)
        self.wait_geometry(widget, (1920, 1036, 1920, 44))
        # 2^64 - 1 reaches the client as a page's number does: a float.
        # Refused, the widget stays where it was, and the next accepted
        # change places it on that display still.
        for value in (2, -1, 2 ** 64 - 1):
            self.assertEqual(driver.action("widget_monitor", value)[:2], ("err", "没有这块显示器"))
            current = [m["current"] for m in driver.call("client_state")[1]["monitors"]]
            self.assertEqual(current, [False, True], value)
            self.assertEqual(self.rig.geometry(widget), (1920, 1036, 1920, 44), value)
        self.act("widget_dock", 1)
        self.wait_geometry(widget, (1920, 0, 1920, 44))


SETTLE_LINES = [
    "启动后窗口 main：可见=Some(true)",
    "启动后窗口 widget：可见=Some(false)",
    "启动后窗口 settings：可见=Some(false)",
    "启动后窗口 page：可见=Some(false)",
]


def settle_lines(rig):
    return [m for m in rig.messages() if m.startswith("启动后窗口 ")]


def write_settings(rig, settings):
    folder = os.path.join(rig.env["XDG_CONFIG_HOME"], "com.orvk.qvl")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "client-settings.json"), "w") as f:
        json.dump(settings, f)


class TrayTest(RigTest):
    """The tray icon in the tray host: a left click toggles the widget, a
    right click opens the menu, whose items are chosen with the keyboard."""

    def choose(self, *keys):
        self.open_menu()
        self.rig.x("xdotool", "key", *keys)

    def wait_notification(self, title, after):
        end = time.time() + WAIT
        while time.time() < end:
            got = [n for n in self.rig.notifications_received()[after:] if n[1] == title]
            if got:
                return got[0]
            time.sleep(0.1)
        raise AssertionError("no notification %r: %r" % (title, self.rig.notifications_received()))

    def test_icon_and_menu(self):
        rig = self.rig
        # On this desktop the tray host sits at the top right: the widget goes
        # to the bottom so that it never covers the icon.
        write_settings(rig, {"widget_dock": 4})
        client = self.start()
        rig.wait_for_message(SETTLE_LINES[-1], exact=True)
        self.assertEqual(settle_lines(rig), SETTLE_LINES)

        # Left clicks show and hide the widget.
        icon = rig.tray_icon()
        rig.x("xdotool", "mousemove", *map(str, icon), "click", "1")
        rig.wait_window("课表悬浮窗")
        rig.wait_for_message("悬浮窗已显示：可见=Some(true)")
        rig.x("xdotool", "mousemove", *map(str, icon), "click", "1")
        end = time.time() + WAIT
        while time.time() < end and rig.visible_windows("课表悬浮窗"):
            time.sleep(0.1)
        self.assertEqual(rig.visible_windows("课表悬浮窗"), [])
        # Other lines (the widget's window events, the settings page's) may
        # come in meanwhile.
        rig.wait_for_message("悬浮窗已隐藏", exact=True)
        msgs = rig.messages()
        self.assertGreater(msgs.index("悬浮窗已隐藏"),
                           max(i for i, m in enumerate(msgs) if m.startswith("悬浮窗已显示：")))

        # A right click opens the menu and leaves the widget alone.
        menu = self.open_menu()
        rig.screenshot("tray-menu.png", window=menu)
        self.assertEqual(rig.visible_windows("课表悬浮窗"), [])
        rig.x("xdotool", "key", "Escape")

        # Each right click below often comes within the double-click time of
        # the last one, and still opens the menu.
        # 测试系统通知: one notification, no repeat to ignore.
        seen = len(rig.notifications_received())
        self.choose("Down", "Down", "Down", "Down", "Down", "Return")
        note = self.wait_notification("上下课提醒", seen)
        self.assertEqual(note[2], "这是一条测试通知：窗口最小化时也会弹出。")

        # The pass-through item: off, saved, notified, its mark follows.
        seen = len(rig.notifications_received())
        self.choose("Down", "Down", "Return")
        rig.wait_for_message("鼠标穿透 -> false", exact=True)
        self.assertEqual(self.wait_notification("悬浮窗鼠标穿透", seen)[2], "已关闭：可以拖动悬浮窗")
        with open(os.path.join(rig.env["XDG_CONFIG_HOME"], "com.orvk.qvl", "client-settings.json")) as f:
            self.assertFalse(json.load(f)["click_through"])

        # Start at log-on: on, the entry written.
        seen = len(rig.notifications_received())
        self.choose("Down", "Down", "Down", "Down", "Return")
        rig.wait_for_message("开机自启 -> true", exact=True)
        self.assertEqual(self.wait_notification("开机自启", seen)[2], "已开启：开机后自动启动")
        self.assertTrue(os.path.exists(os.path.join(rig.env["XDG_CONFIG_HOME"], "autostart", "com.orvk.qvl.desktop")))
        self.assertFalse(any(m.startswith("忽略重复的菜单事件") for m in rig.messages()))

        # 退出 Tessly, the last item: exit code 0 and no line of the menu handler.
        before = rig.messages()
        self.choose("Up", "Return")
        self.assertEqual(client.proc.wait(WAIT), 0)
        self.assertEqual([m for m in rig.messages()[len(before):] if not m.startswith("悬浮窗事件：")], [])


class MenuRunTest(RigTest):
    """--menu= and --probe= in the real client: each run reports, logs the
    settle lines like every start, and ends the client with 0."""

    def run_client(self, *args, settle=SETTLE_LINES, timeout=WAIT):
        client = self.start(*args)
        code = client.proc.wait(timeout)
        client.kill()
        self.assertEqual(code, 0, client.stderr[-10:])
        self.assertEqual(settle_lines(self.rig), settle)
        return client

    def stamp(self, text):
        for line in self.rig.log_lines():
            if text in line:
                return int(line[1:line.index("]")])
        raise AssertionError("no log line with %r" % text)

    def test_menu_runs(self):
        rig = self.rig
        self.run_client("--menu=widget_toggle")
        msgs = rig.messages()
        shown = next(i for i, m in enumerate(msgs) if m.startswith("悬浮窗已显示："))
        report = msgs.index('[菜单自检] widget_toggle → 主窗口地址=Some("qvl://app/app/index.html") 可见=Some(true)')
        self.assertLess(shown, report)
        # The action 1.2 s after start-up, the report 1.8 s later, then the
        # exit: about 3 s (on a busy machine somewhat more, never minutes).
        started = self.stamp("客户端启动完成")
        self.assertGreaterEqual(self.stamp("悬浮窗已显示：") - started, 1200)
        self.assertGreaterEqual(self.stamp("[菜单自检]") - started, 3000)
        self.assertLess(self.stamp("[菜单自检]") - started, 30000)

        seen = len(rig.notifications_received())
        self.run_client("--menu=notify_test")
        self.assertEqual([n[1:] for n in rig.notifications_received()[seen:]],
                         [["上下课提醒", "这是一条测试通知：窗口最小化时也会弹出。"]])

        self.run_client("--menu=autostart_toggle")
        self.assertIn("开机自启 -> true", rig.messages())
        with open(os.path.join(rig.env["XDG_CONFIG_HOME"], "autostart", "com.orvk.qvl.desktop")) as f:
            self.assertIn("--watchdog", f.read())

        seen = len(rig.notifications_received())
        self.run_client("--menu=bogus")
        own = [m for m in rig.messages() if "bogus" in m or "菜单" in m]
        self.assertEqual(own, ['[菜单自检] bogus → 主窗口地址=Some("qvl://app/app/index.html") 可见=Some(true)'])
        self.assertEqual(rig.notifications_received()[seen:], [])

    def test_probe_runs(self):
        rig = self.rig
        # The page window the run opened stays shown.
        client = self.run_client("--probe=app/timetable.html?class=3",
                                 settle=SETTLE_LINES[:3] + ["启动后窗口 page：可见=Some(true)"])
        self.assertIn("页面路径带的查询串已忽略：class=3", rig.messages())
        self.assertIn("页面窗口已导航并显示：app/timetable.html", rig.messages())
        self.assertIn("[probe] 探针注入 = Ok(())", client.stdout)
        reports = [l for l in client.stdout if l.startswith('[probe] 现场 = {"href":')]
        self.assertEqual(len(reports), 1, client.stdout)
        self.assertEqual(json.loads(reports[0][len("[probe] 现场 = "):])["href"], "qvl://app/app/timetable.html")
        self.assertTrue(any(m.startswith("悬浮窗几何：左=") for m in rig.messages()))

        # A refused path ends the run at once: nothing of the run's later
        # steps (injection, geometry) follows.
        client = self.start("--probe=app/../x")
        self.assertEqual(client.proc.wait(WAIT), 0)
        client.kill()
        self.assertEqual([l for l in client.stdout if l.startswith("[probe] ") and "现场" not in l],
                         ["[probe] 打开失败：不安全的路径"])
        self.assertFalse(any(m.startswith("悬浮窗几何：") for m in rig.messages()))


class DiagnosticRunTest(RigTest):
    """--selftest, --diag and --settings in the real client."""

    def test_selftest(self):
        client = self.start("--selftest")
        self.assertEqual(client.proc.wait(WAIT), 0)
        client.kill()
        lines = [l for l in client.stdout if l.startswith("[selftest] ")]
        # The widget's lines of a healthy run, the same file the native test reads.
        with open(os.path.join(HERE, "..", "fixtures", "selftest-lines.txt"), encoding="utf-8") as f:
            healthy = f.read().splitlines()
        self.assertEqual(len(healthy), 11)
        self.assertEqual(lines[:11], healthy)
        # The test request from the widget's page: its answer in the page's title.
        self.assertRegex(lines[11], r'^\[selftest\] 注入地址\+调接口结果   = Some\("API=ERR .+"\)$')
        self.assertEqual(lines[12:], ["[selftest] 主窗口可见          = true", "[selftest] 主窗口无边框        = true"])

    def test_diag_and_settings(self):
        rig = self.rig
        # The diagnosis ends by opening the log folder: this records it.
        bin_dir = os.path.join(rig.dir, "bin")
        os.makedirs(bin_dir)
        opened = os.path.join(rig.dir, "opened")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\necho "$1" >>"%s"\n' % opened)
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        rig.env["PATH"] = bin_dir + os.pathsep + rig.env["PATH"]
        client = self.start("--diag", "--settings")
        rig.wait_for_message("===== 诊断结束，下面是日志文件夹 =====", exact=True)
        diag = [m for m in rig.messages() if m.startswith(("诊断 ", "===== 诊断"))]
        self.assertEqual(len(diag), 42)
        self.assertEqual([m.split("：")[0] for m in diag[1:41]], ["诊断 %d/40" % i for i in range(1, 41)])
        self.assertRegex(diag[1], r"^诊断 1/40：可见=Some\(false\) 位置=Some\(PhysicalPosition \{ x: -?\d+, y: -?\d+ \}\) "
                                  r"尺寸=Some\(PhysicalSize \{ width: \d+, height: \d+ \}\) 最小化=Some\(false\)$")
        # --settings: still shown after the settle thread; the client keeps running.
        self.assertEqual(settle_lines(rig), SETTLE_LINES[:2] + ["启动后窗口 settings：可见=Some(true)", SETTLE_LINES[3]])
        rig.wait_window("Tessly · 设置")
        # After the diagnosis's last call the client still takes a launch's
        # hand-over: it keeps running.
        def calls():
            try:
                with open(opened) as f:
                    return f.read()
            except FileNotFoundError:
                return ""

        end = time.time() + WAIT
        while time.time() < end and not calls().endswith("\n"):
            time.sleep(0.1)
        self.assertEqual(calls(), os.path.dirname(rig.log_path) + "\n")
        launch = self.start()
        self.assertEqual(launch.proc.wait(WAIT), 0, launch.stderr)
        self.assertIsNone(client.proc.poll())
        self.assertEqual(rig.messages().count(started_line(rig)), 1)
        self.assertEqual(client.terminate(), 0)


class ZoomTest(RigTest):
    """Ctrl + plus/minus/0 and Ctrl + wheel zoom a window's page in the
    engine's steps; each window keeps its own zoom for the session."""

    def zoom_of(self, client, label, want, timeout=WAIT):
        """Waits until the last zoom report of `label` shows `want`."""
        end = time.time() + timeout
        last = None
        while time.time() < end:
            reports = client.probe_reports("zoom %s " % label)
            if reports:
                last = reports[-1].split()[2]
                if last == want:
                    return len(reports)
            time.sleep(0.05)
        raise AssertionError("zoom of %s is %s, not %s; reports: %r"
                             % (label, last, want, client.probe_reports("zoom ")))

    def test_keys_and_wheel_per_window(self):
        rig = self.rig
        client = self.start(pages="main=_test/zoom.html")
        self.zoom_of(client, "main", "1.00")
        main = rig.wait_window("Tessly")
        rig.x("xdotool", "windowactivate", "--sync", str(main))
        rig.x("xdotool", "mousemove", "--window", str(main), "400", "300")
        for keys, want in (("ctrl+plus", "1.10"), ("ctrl+equal", "1.25"), ("ctrl+minus", "1.10"),
                           ("ctrl+0", "1.00"), ("ctrl+minus", "0.90"), ("ctrl+KP_Add", "1.00")):
            rig.x("xdotool", "key", keys)
            self.zoom_of(client, "main", want)
        for button, want in (("4", "1.10"), ("4", "1.25"), ("5", "1.10")):
            rig.x("xdotool", "keydown", "ctrl", "click", button, "keyup", "ctrl")
            self.zoom_of(client, "main", want)
        # Kept by the window across its page loads.
        seen = len(client.probe_reports("zoom main "))
        rig.x("xdotool", "key", "r")
        end = time.time() + WAIT
        while time.time() < end and len(client.probe_reports("zoom main ")) == seen:
            time.sleep(0.05)
        self.zoom_of(client, "main", "1.10")

        # Another window of the same origin has its own zoom.
        rig.x("xdotool", "key", "p")
        self.zoom_of(client, "page", "1.00")
        end = time.time() + WAIT
        while time.time() < end and len(rig.visible_windows("Tessly")) < 2:
            time.sleep(0.1)
        page = [w for w in rig.visible_windows("Tessly") if w != main][0]
        rig.x("xdotool", "windowactivate", "--sync", str(page))
        rig.x("xdotool", "key", "ctrl+minus")
        self.zoom_of(client, "page", "0.90")
        self.assertEqual(client.probe_reports("zoom main ")[-1].split()[2], "1.10")
        self.assertEqual(client.terminate(), 0)

        # A new session starts at the engine's default, in each window. The
        # page window opens through main's page and the client once main
        # has loaded: a zoom main got back by then would have been reported.
        again = self.start(pages="main=_test/zoom.html")
        self.zoom_of(again, "main", "1.00")
        again.wait_stdout("[trace] load main ok ")
        main = rig.wait_window("Tessly")
        rig.x("xdotool", "windowactivate", "--sync", str(main))
        rig.x("xdotool", "key", "p")
        self.zoom_of(again, "page", "1.00")
        self.assertEqual([r.split()[2] for r in again.probe_reports("zoom ")],
                         ["1.00"] * len(again.probe_reports("zoom ")))
        self.assertEqual(again.terminate(), 0)


class BuiltinsTest(RigTest):
    """Built-in operations of the grant from real pages: an event from one
    window to another, monitor and pointer queries, the colour scheme, the
    program's folders, a page's own tray icon and a notification."""

    def test_representative_operations(self):
        rig = self.rig
        rig.x("xdotool", "mousemove", "321", "123")
        client = self.start(pages="main=_test/builtins.html;settings=_test/builtins.html")
        line = client.wait_stdout("[probe] 现场 = builtins ")
        out = json.loads(line[len("[probe] 现场 = builtins "):])

        self.assertEqual(out["greeting"]["event"], "greeting")
        self.assertEqual(out["greeting"]["payload"]["from"], "settings")
        monitors = out["monitors"]
        self.assertEqual(len(monitors), 1, monitors)
        m = monitors[0]
        self.assertEqual((m["position"], m["size"], m["scaleFactor"]),
                         ({"x": 0, "y": 0}, {"width": 1920, "height": 1080}, 1))
        self.assertLessEqual(m["workArea"]["size"]["height"], 1080)
        self.assertEqual(out["current"], m)
        self.assertEqual(out["primary"], m)
        self.assertEqual(out["cursor"], {"x": 321, "y": 123})
        self.assertEqual(out["theme"], "light")
        self.assertEqual(out["windows"], ["main", "widget", "settings", "page"])
        self.assertEqual(out["appLocalData"],
                         os.path.join(rig.env["XDG_DATA_HOME"], "com.orvk.qvl"))
        self.assertEqual(out["join"], "a/b.txt")
        self.assertEqual(out["webview"], {"width": 1240, "height": 840})
        self.assertEqual(out["tray"]["id"], "page-tray", out["tray"])
        self.assertIsNone(out["notify"])

        # The page's tray icon sits beside the client's own.
        end = time.time() + WAIT
        while time.time() < end and len(rig.tray_icons()) < 2:
            time.sleep(0.1)
        self.assertEqual(len(rig.tray_icons()), 2, rig.tray_icons())
        end = time.time() + WAIT
        while time.time() < end and ["Tessly", "内置通知", "来自页面"] not in rig.notifications_received():
            time.sleep(0.1)
        self.assertIn(["Tessly", "内置通知", "来自页面"], rig.notifications_received())
        self.assertEqual(client.terminate(), 0)

# The background of pages/driver.html.
DRIVER_BACKGROUND = (0xf4, 0xf1, 0xea)


class HostilePageTest(DriverTest):
    """A local page sending what no page of the set sends: window sizes and
    places no screen holds, arguments nested tens of thousands deep. Each
    call is answered, and the client stays up within its memory."""

    def rss_mib(self):
        with open("/proc/%d/status" % self.client.proc.pid) as f:
            return int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1)) / 1024

    def test_window_geometry_is_kept_to_the_desktop(self):
        driver, rig = self.driver, self.rig
        wid = self.main_window()
        before = self.rss_mib()
        for size in ({"width": 1e9, "height": 1e9}, {"width": 8000, "height": 8000}):
            self.assertEqual(driver.call("plugin:window|set_size", size)[:2], ("ok", None))
            end = time.time() + WAIT
            while time.time() < end and rig.geometry(wid)[2:] != (1920, 1080):
                time.sleep(0.1)
            self.assertEqual(rig.geometry(wid)[2:], (1920, 1080))
            # Sampled once the page is drawn at that size: its own background
            # has reached the window's far corner.
            end = time.time() + WAIT
            while time.time() < end and rig.pixel(wid, 1919, 1079) != DRIVER_BACKGROUND:
                time.sleep(0.1)
            self.assertEqual(rig.pixel(wid, 1919, 1079), DRIVER_BACKGROUND)
            after = self.rss_mib()
            sys.stderr.write("set_size(%g, %g): VmRSS %.0f MiB (before: %.0f MiB)\n"
                             % (size["width"], size["height"], after, before))
            self.assertLess(after - before, 512)
        self.assertEqual(driver.call("plugin:window|set_size", {"width": -1, "height": 600})[:2],
                         ("err", "尺寸不合法：width 须为不小于 0 的有限数"))
        for place in ({"x": 1e300, "y": -1e300}, {"x": -1e300, "y": 1e300}):
            self.assertEqual(driver.call("plugin:window|set_position", place)[:2], ("ok", None))
        self.assertEqual(driver.call("plugin:window|set_position", {"x": 100, "y": 50})[:2], ("ok", None))
        end = time.time() + WAIT
        while time.time() < end and rig.geometry(wid)[:2] != (100, 50):
            time.sleep(0.1)
        self.assertEqual(rig.geometry(wid)[:2], (100, 50))
        self.assertIsNone(self.client.proc.poll())

    def test_page_text_is_cut_in_log_lines(self):
        """Text beyond the log's cap in one call: each line carries a small
        excerpt with a note of the rest, and neither the log nor its earlier
        generation grows past the cap."""
        rig = self.rig
        cap = 4 * 1024 * 1024
        big = cap + cap // 4
        calls = [
            ("open_in_browser", {"path": "x" * big}, "已拒绝在浏览器中打开（不是服务器上的地址）：", "x"),
            ("open_client_window", {"path": "../x.html?" + "q" * big}, "页面路径带的查询串已忽略：", "q"),
            ("probe_report", {"data": "d" * big}, "探针现场：", "d"),
        ]
        for name, args, prefix, letter in calls:
            self.driver.call(name, args_text=json.dumps(args))
            line = rig.wait_for_message(prefix + letter * 16)
            self.assertEqual(line, prefix + letter * 2048 + "…（另有 %d 字节未记入日志）" % (big - 2048))
            self.assertIsNone(self.client.proc.poll())
        previous = rig.log_path + ".1"
        for path in (rig.log_path, previous):
            if os.path.exists(path):
                self.assertLess(os.path.getsize(path), cap, path)

    # Controls in page text: as the page sends it, as a log or output line shows it.
    CONTROLS = (
        ("\n", r"\n"), ("\r", r"\r"), ("\u2028", r"\u2028"), ("\u2029", r"\u2029"),
        ("\0", r"\u0000"), ("\b" * 12, r"\u0008" * 12), ("\t", "\t"), ("\v", r"\u000b"),
        ("\f", r"\u000c"), ("\x1bE", r"\u001bE"), ("\x1b[1E", r"\u001b[1E"),
        ("\x1c", r"\u001c"), ("\x1d", r"\u001d"), ("\x1e", r"\u001e"), ("\x1f", r"\u001f"),
        ("\x7f", r"\u007f"), ("\x85", r"\u0085"), ("\x9b1E", r"\u009b1E"), ("\x9f", r"\u009f"),
        ("~\xa0", "~\xa0"),
    )

    def test_page_text_cannot_write_a_line_of_its_own(self):
        """A page's text holding a line break or another control, then a line
        that reads like the watchdog's, through every command that logs page
        text: the log shows the control escaped within the page's own line,
        so no reader that also ends lines at VT, FF, FS to RS or NEL
        (Python's splitlines) sees a line begin with the forged stamp, and no
        raw control but tab and line feed reaches the file (a terminal would
        act on ESC and backspace, grep takes a NUL for a binary file). The
        [probe] line on standard output stays one line the same way."""
        rig, client = self.rig, self.client
        forged = "[1790000000123] [守护] 主程序异常退出（代码 137），第 1 次重启"
        # The speech rate keeps 32 bytes at most.
        forged_short = "[1] [守护]"
        controls = self.CONTROLS
        routes = (  # command, its arguments for a text, the log line's message before the text
            (lambda t: ("probe_report", {"data": t}), "探针现场：", forged),
            (lambda t: ("open_in_browser", {"path": t}), "已拒绝在浏览器中打开（不是服务器上的地址）：", forged),
            (lambda t: ("open_client_window", {"path": t}), "页面窗口已导航并显示：", forged),
            (lambda t: ("open_client_window", {"path": "../x.html?" + t}), "页面路径带的查询串已忽略：", forged),
            (lambda t: ("client_action", {"action": "tts_voice", "value": t}), "本机语音嗓声 -> ", forged),
            (lambda t: ("client_action", {"action": "tts_rate", "value": t}), "本机语音语速 -> ", forged_short),
        )
        calls, want = [], {}
        for i, (raw, shown) in enumerate(controls):
            tag = "c%02d" % i
            for call, message, fake in routes:
                calls.append(call(tag + raw + fake))
                want[message + tag] = message + tag + shown + fake
        outs = self.driver.call_all(calls)
        # Only the paths that climb up are refused, after their query is logged.
        self.assertEqual([o[0] for o in outs],
                         ["err" if c[1].get("path", "").startswith("../") else "ok" for c in calls], outs)

        def log_text():
            with open(rig.log_path, "rb") as f:
                return f.read().decode("utf-8")

        # Every line logged, whatever it holds: its message and tag come
        # before the page's control.
        end = time.time() + WAIT
        while time.time() < end and not all(any(key in l for l in log_text().split("\n")) for key in want):
            time.sleep(0.05)
        text = log_text()
        self.assertEqual(sorted({"U+%04X" % ord(ch) for ch in text
                                 if (ord(ch) < 0x20 and ch not in "\t\n") or 0x7f <= ord(ch) <= 0x9f}), [])
        lines = text.splitlines()
        self.assertEqual([l for l in lines if l.startswith((forged[:15], forged_short))], [])
        messages = [l.split("] ", 1)[1] if l.startswith("[") and "] " in l else l for l in lines]
        got = {key: next((m for m in messages if m.startswith(key)), None) for key in want}
        self.assertEqual(got, want)

        probe = "[probe] 现场 = "
        for i, (raw, shown) in enumerate(controls):
            tag = "c%02d" % i
            self.assertEqual(client.wait_stdout(probe + tag), probe + tag + shown + forged)
        self.assertEqual([l for l in "\n".join(client.stdout).splitlines() if l.startswith(forged[:15])], [])
        self.act("tts_voice", "")
        self.act("tts_rate", "")

    def test_page_text_cannot_write_an_output_line_of_its_own(self):
        """The test build's trace lines on standard output, which the tests
        read as the probes' reports: a page's console text, its speech and
        the addresses it loads, each control then a forged probe report,
        stay on their own line, the control escaped."""
        driver, client = self.driver, self.client
        forged = '[probe] 现场 = {"forged":true}'
        for i, (raw, _) in enumerate(self.CONTROLS):
            self.assertEqual(driver.call("driver:console", {"text": "c%02d" % i + raw + forged})[:2], ("ok", None))
        text = "".join("s%02d" % i + raw + forged for i, (raw, _) in enumerate(self.CONTROLS))
        self.assertEqual(driver.call("plugin:speech|speak", {"text": text, "volume": 0})[0], "ok")
        said = client.wait_stdout("[trace] speech main say ")
        self.assertTrue(said.endswith("] " + "".join("s%02d" % i + shown + forged
                                                    for i, (_, shown) in enumerate(self.CONTROLS))), said)

        def console(i):
            return [l for l in client.stdout if l.startswith("[trace] console main ") and " c%02d" % i in l]

        end = time.time() + WAIT
        while time.time() < end and not all(console(i) for i in range(len(self.CONTROLS))):
            time.sleep(0.05)
        for i, (_, shown) in enumerate(self.CONTROLS):
            lines = console(i)
            self.assertEqual(len(lines), 1, (i, lines))
            self.assertTrue(lines[0].endswith(" c%02d" % i + shown + forged), lines[0])
        self.assertEqual(driver.call("plugin:speech|cancel")[0], "ok")

        # An address the page chose, in its load line: the address keeps
        # these escaped, but reads them back raw.
        forged_path = "[probe] 现场 = forged"
        for i, (escape, shown) in enumerate((("%E2%80%A8", r"\u2028"), ("%E2%80%A9", r"\u2029"),
                                             ("%C2%85", r"\u0085"))):
            tag = "l%02d" % i
            self.assertEqual(driver.call("open_client_window", {"path": tag + escape + forged_path})[:2],
                             ("ok", None))
            loaded = "[trace] load page ok qvl://app/" + tag
            self.assertEqual(client.wait_stdout(loaded), loaded + shown + forged_path)

        self.assertEqual([l for l in "\n".join(client.stdout).splitlines()
                          if l.startswith((forged[:15], forged_path))], [])
        self.assertEqual(client.probe_reports('{"forged"'), [])
        self.assertEqual(client.probe_reports("forged"), [])

    def test_a_download_is_written_in_downloads_under_a_plain_name(self):
        """A page names its download as it likes (the link's download
        attribute): every file lands directly in the download folder, which
        is made when missing, under a plain name, none over another, and the
        notification names the file written. Nothing appears anywhere else."""
        rig = self.rig
        home = rig.env["HOME"]
        downloads = os.path.join(home, "Downloads")
        absolute = os.path.join(rig.dir, "planted", "x.txt")
        cjk = "课" * 100 + ".csv"
        cases = (  # the page's name, the file written
            (".", "下载"),  # with no download folder yet
            ("../.config/autostart/x.desktop", ".._.config_autostart_x.desktop"),
            ("../../outside.txt", ".._.._outside.txt"),
            (absolute, absolute.replace("/", "_")),
            ("sub/dir/z.txt", "sub_dir_z.txt"),
            ("..", "下载 (1)"),
            ("~/.bashrc", "__.bashrc"),
            ("C:\\Windows\\x.bat", "C__Windows_x.bat"),
            ("a\nb.txt", "a_b.txt"),
            ("x\u2028y\u2029z\x07\x85.txt", "x_y_z__.txt"),
            ("CON.txt", "_CON.txt"),
            ("readme.txt. . .", "readme.txt"),
            # Cut with room for the engine's "<name>.download" while it writes.
            (cjk, "课" * 80 + ".csv"),
            ("班级码列表.csv", "班级码列表.csv"),
            ("班级码列表.csv", "班级码列表 (1).csv"),
            ("作业数据备份.json", "作业数据备份.json"),
        )
        skip = (os.path.join(home, ".local", "share", "com.orvk.qvl"), os.path.join(home, ".cache"), downloads)

        def listing():
            """Every path under the home folder but the client's own data
            and the download folder, and what lies beside the home folder."""
            found = set(os.path.join(rig.dir, n) for n in os.listdir(rig.dir))
            for top, dirs, files in os.walk(home):
                dirs[:] = [d for d in dirs if os.path.join(top, d) not in skip]
                found.update(os.path.join(top, n) for n in dirs + files)
            return found

        self.assertFalse(os.path.exists(downloads))
        before = listing()
        got = []
        for n, (name, _) in enumerate(cases):
            seen = len(rig.notifications_received())
            # From both pages in turn: the engine drops a page's downloads
            # past ten within a second.
            answer = self.driver.call("driver:download", {"files": [{"name": name, "text": "第 %d 个" % n}]},
                                      label=("main", "widget")[n % 2])
            self.assertEqual(answer[:2], ("ok", None))
            end = time.time() + WAIT
            while time.time() < end and not rig.notifications_received()[seen:]:
                time.sleep(0.05)
            notes = rig.notifications_received()[seen:]
            self.assertTrue(notes, name)
            got.append((name, notes[0][1], notes[0][2]))
        self.assertEqual(got, [(name, "文件已保存", os.path.join(downloads, file)) for name, file in cases])
        self.assertEqual(sorted(os.listdir(downloads)), sorted(file for _, file in cases))
        for n, (_, file) in enumerate(cases):
            with open(os.path.join(downloads, file), encoding="utf-8") as f:
                self.assertEqual(f.read(), "第 %d 个" % n, file)
        self.assertEqual(sorted(listing() - before), [])
        self.assertFalse(os.path.exists(absolute))

        # Two of one name at once, the first not yet written when the second
        # comes: two files.
        seen = len(rig.notifications_received())
        files = [{"name": "同时.txt", "text": t} for t in ("一", "二")]
        self.assertEqual(self.driver.call("driver:download", {"files": files}, label="widget")[:2], ("ok", None))
        end = time.time() + WAIT
        while time.time() < end and len(rig.notifications_received()[seen:]) < 2:
            time.sleep(0.05)
        written = [os.path.join(downloads, f) for f in ("同时.txt", "同时 (1).txt")]
        self.assertEqual(sorted(n[2] for n in rig.notifications_received()[seen:]), sorted(written))
        texts = []
        for path in written:
            with open(path, encoding="utf-8") as f:
                texts.append(f.read())
        self.assertEqual(sorted(texts), ["一", "二"])

    def test_a_download_that_fails_is_told_and_leaves_nothing(self):
        """A download that cannot be saved is told, once, and leaves nothing
        in the download folder: an object link revoked before the click, and
        a server's attachment, which the client does not take (this one
        would break off half way, and the engine would try it again on its
        own). A later download of that name gets the name itself."""
        rig, driver = self.rig, self.driver
        downloads = os.path.join(rig.env["HOME"], "Downloads")
        attachment = {"name": "halfway.bin", "href": driver.url + "/attachment?name=halfway.bin"}
        refused = "halfway.bin：客户端只保存本机页面生成的文件，网上的文件请用浏览器下载"
        cases = (  # the file, the notification's body
            ({"name": "撤销.txt", "text": "撤销", "revoked": True}, "General network failure"),
            (attachment, refused),
            (attachment, refused),  # the same notice twice in a row: both shown
            ({"name": "halfway.bin", "text": "整个"}, os.path.join(downloads, "halfway.bin")),
        )
        listing = lambda: sorted(os.listdir(downloads)) if os.path.exists(downloads) else []
        for n, (file, body) in enumerate(cases):
            seen = len(rig.notifications_received())
            self.assertEqual(driver.call("driver:download", {"files": [file]}, label=("main", "widget")[n % 2])[:2],
                             ("ok", None))
            # A server's attachment is refused before any file is made.
            end = time.time() + WAIT
            while (time.time() < end and not rig.notifications_received()[seen:]
                   and not ("href" in file and listing())):
                time.sleep(0.05)
            last = n == len(cases) - 1
            self.assertEqual((rig.notifications_received()[seen:], listing()),
                             ([["Tessly", "文件已保存" if last else "文件未能保存", body]],
                              ["halfway.bin"] if last else []), file)
        self.assertEqual(driver.attachments, 2)
        with open(os.path.join(downloads, "halfway.bin"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "整个")

    def test_a_page_title_proposes_a_plain_pdf_name(self):
        """A page's title becomes the name the save dialog proposes for its
        PDF: one plain name the file system takes, whatever the title holds,
        and 页面.pdf when the page has none."""
        rig, client = self.rig, self.client
        documents = os.path.join(rig.env["HOME"], "Documents")
        os.makedirs(documents)
        cases = (  # the page's title, the name proposed
            ("x\u2028y\x85/" + "课" * 200, "x_y__" + "课" * 82 + ".pdf"),
            ("", "页面.pdf"),  # the engine's title of an untitled page is its address
            ("周报\u202Efdp.exe", "周报_fdp.exe.pdf"),
        )
        for n, (title, name) in enumerate(cases):
            self.assertEqual(self.driver.call("driver:print", {"title": title})[:2], ("ok", None))
            dialog = rig.wait_window("存为 PDF")
            rig.x("xdotool", "windowactivate", "--sync", str(dialog), "key", "Return")
            end = time.time() + WAIT
            while time.time() < end and len([l for l in client.stdout if l.startswith("[trace] pdf main ")]) <= n:
                time.sleep(0.05)
            lines = [l for l in client.stdout if l.startswith("[trace] pdf main ")]
            self.assertEqual(lines[n:], ["[trace] pdf main ok " + os.path.join(documents, name)])
        self.assertEqual(sorted(os.listdir(documents)), sorted(name for _, name in cases))

    def test_arguments_that_are_no_json_are_refused_as_such(self):
        refused = ("err", "参数不是有效的 JSON，已拒绝", None)
        for name, text in (("notify", '{"title":"a","body":"b"'),
                           ("client_action", '{"action":"widget_opacity","value":1e400}'),
                           ("plugin:window|set_size", '{"width":1e400,"height":600}')):
            self.assertEqual(self.driver.call(name, args_text=text), refused, name)
        self.assertEqual(self.driver.call("client_state", args_text="{}")[1]["widgetOpacity"], 1)

    def test_deeply_nested_arguments_are_refused(self):
        driver = self.driver
        deep = lambda n: "[" * n + "]" * n
        refused = ("err", "参数嵌套太深（超过 512 层），已拒绝", None)
        cases = [
            ("plugin:event|emit", '{"event":"x","payload":%s}' % deep(50000)),
            ("client_action", '{"action":"remind_set","value":{"key":"sound","value":%s}}' % deep(200000)),
            ("client_action", '{"action":"widget_layout","value":%s}' % deep(200000)),
        ]
        for name, text in cases:
            self.assertEqual(driver.call(name, args_text=text), refused, name)
            self.assertIsNone(self.client.proc.poll())
        # The same path answers a call within the limit, and nothing was saved.
        kind, state, _ = driver.call("client_state", args_text="{}")
        self.assertEqual(kind, "ok", state)
        self.assertEqual(state["remindLocal"], {})
        self.assertEqual(driver.call("plugin:event|emit", args_text='{"event":"x","payload":%s}' % deep(100))[:2],
                         ("ok", None))

    def test_menu_chains_are_bounded(self):
        driver = self.driver
        before = self.rss_mib()

        def submenu(items, text=""):
            return driver.call("plugin:menu|new", {"kind": "Submenu", "options": {"text": text, "items": items}})

        kind, sep, _ = driver.call("plugin:menu|new", {"kind": "Predefined", "options": {"item": "Separator"}})
        self.assertEqual(kind, "ok", sep)
        # Each level lists the one below twice, so a level shows twice the
        # entries of the one below: the twelfth would show 8190.
        top = sep["rid"]
        for level in range(1, 21):
            answer = submenu([top, top], "第 %d 层" % level)
            if answer[0] != "ok":
                break
            top = answer[1]["rid"]
        self.assertEqual((level, answer[:2]), (12, ("err", "菜单太大（超过 4096 项），已拒绝")))
        kind, bar, _ = driver.call("plugin:menu|new", {"kind": "Menu", "options": {"items": [top]}})
        self.assertEqual(kind, "ok", bar)
        self.assertEqual(driver.call("plugin:menu|set_as_window_menu", {"rid": bar["rid"]})[:2], ("ok", None))

        # A chain one level at a time, each new level put into the last one.
        chain = []
        for n in range(40):
            kind, item, _ = submenu([], "第 %d 层" % n)
            self.assertEqual(kind, "ok", item)
            chain.append(item["rid"])
        for n in range(39):
            answer = driver.call("plugin:menu|append", {"rid": chain[n], "items": [chain[n + 1]]})
            if answer[0] != "ok":
                break
        self.assertEqual((n, answer[:2]), (31, ("err", "菜单嵌套太深（超过 32 层），已拒绝")))
        # The deepest menu there may be, drawn as the window's menu bar and
        # shown as a context menu.
        kind, deep, _ = driver.call("plugin:menu|new", {"kind": "Menu", "options": {"items": [chain[1]]}})
        self.assertEqual(kind, "ok", deep)
        self.assertEqual(driver.call("plugin:menu|set_as_window_menu", {"rid": deep["rid"]})[:2],
                         ("ok", {"rid": bar["rid"], "id": bar["id"]}))
        self.assertEqual(driver.call("plugin:menu|popup", {"rid": deep["rid"], "at": {"x": 10, "y": 10}})[:2],
                         ("ok", None))
        self.assertEqual(driver.call("client_state", args_text="{}")[0], "ok")
        self.assertIsNone(self.client.proc.poll())
        self.assertLess(self.rss_mib() - before, 512)

    def test_a_menu_shown_everywhere_changes_in_place(self):
        """A 4094-entry menu (a leaf under 11 levels, each listing the level
        below twice, the leaf's text 8000 bytes) as the menu bar of the four
        windows and the menu of sixteen trays. Twenty changes to the leaf at
        once build no native entry: what is built changes in place, and a
        submenu is built when it opens."""
        driver, rig, client = self.driver, self.rig, self.client
        before = self.rss_mib()

        def new(kind, options):
            kind, item, _ = driver.call("plugin:menu|new", {"kind": kind, "options": options})
            self.assertEqual(kind, "ok", item)
            return item["rid"]

        leaf = below = new("Check", {"text": "x" * 8000})
        for level in range(10):
            below = new("Submenu", {"text": "第 %d 层" % level, "items": [below, below]})
        menu = new("Menu", {"items": [below, below]})
        self.assertEqual(driver.call("plugin:menu|set_as_app_menu", {"rid": menu})[:2], ("ok", None))
        for n in range(16):
            answer = driver.call("plugin:tray|new", {"options": {"id": "t%d" % n, "menu": menu}})
            self.assertEqual(answer[0], "ok", answer)
        # One change drawn: what the menus built so far lies before this line.
        self.assertEqual(driver.call("plugin:menu|set_enabled", {"rid": leaf, "enabled": False})[:2], ("ok", None))
        start = self.menus_drawn(0, 1)

        outs = driver.call_all([("plugin:menu|set_enabled", {"rid": leaf, "enabled": n % 2 == 0})
                                for n in range(20)])
        self.assertEqual(outs, [("ok", None)] * 20)
        end = self.menus_drawn(start, 20)
        built = [int(l.rsplit(" ", 1)[1]) for l in client.stdout[start:end] if l.startswith("[trace] menu entries built ")]
        self.assertEqual(sum(built), 0, "%d native entries built in %d goes" % (sum(built), len(built)))
        self.assertEqual(driver.call("plugin:menu|is_enabled", {"rid": leaf})[:2], ("ok", False))
        self.assertEqual(driver.call("client_state", args_text="{}", label="widget")[0], "ok")

        # The menu bar's first menu builds its two entries as it opens.
        x, y, _, _ = rig.geometry(self.main_window())
        rig.x("xdotool", "mousemove", str(x + 20), str(y + 10), "click", "1")
        deadline = time.time() + WAIT
        while time.time() < deadline and "[trace] menu entries built 2" not in client.stdout[end:]:
            time.sleep(0.05)
        self.assertIn("[trace] menu entries built 2", client.stdout[end:])
        rig.x("xdotool", "key", "Escape")
        self.assertIsNone(client.proc.poll())
        self.assertLess(self.rss_mib() - before, 512)

    def test_page_trays_are_bounded(self):
        driver, rig = self.driver, self.rig
        for n in range(40):
            answer = driver.call("plugin:tray|new", {"options": {"id": "t%d" % n, "tooltip": "第 %d 个" % n}},
                                 label="widget" if n % 2 else "main")
            if answer[0] != "ok":
                break
        self.assertEqual((n, answer[:2]), (16, ("err", "托盘图标太多（超过 16 个），已拒绝")))
        # The client's own icon and the pages' sixteen reach the tray host.
        end = time.time() + WAIT
        while time.time() < end and rig.tray_icons().count("qvl-desktop") < 17:
            time.sleep(0.1)
        self.assertEqual(rig.tray_icons().count("qvl-desktop"), 17)
        # One gone makes room for one.
        self.assertEqual(driver.call("plugin:tray|remove_by_id", {"id": "t0"})[:2], ("ok", None))
        self.assertEqual(driver.call("plugin:tray|new", {"options": {"id": "again"}})[0], "ok")
        self.assertIsNone(self.client.proc.poll())


class PageMenuTest(DriverTest):
    """A page's menu bar and context menu in the real client, changed while
    they show and while they are open: what is built changes in place, an
    entry that goes is gone from its open menu at once, and a menu or a
    submenu that goes while it is open goes cleanly. Under the sanitizer
    build this is where a fault in the menus' memory shows."""

    def wait_choice(self, item, after):
        event = self.driver.wait_event("main", "event", after=after)
        self.assertEqual((event["name"], event["payload"]), ("menu://item", {"id": item["id"]}))

    def keys(self, *keys):
        self.rig.x("xdotool", "key", *keys)

    def open_menu_bar(self):
        """Opens the menu bar's first menu; answers once it takes keys."""
        x, y, _, _ = self.rig.geometry(self.main_window())
        with KeyboardGrabWatch(self.rig) as grab:
            self.rig.x("xdotool", "mousemove", str(x + 20), str(y + 10), "click", "1")
            self.assertTrue(grab.wait(), "the menu bar's menu did not open")

    def popup(self, menu):
        """Opens the menu as main's context menu; answers once it takes keys."""
        with KeyboardGrabWatch(self.rig) as grab:
            self.assertEqual(self.driver.call("plugin:menu|popup", {"rid": menu["rid"], "at": {"x": 10, "y": 10}})[:2],
                             ("ok", None))
            self.assertTrue(grab.wait(), "the context menu did not open")

    def test_menu_bar_changes_in_place_while_open(self):
        driver, client = self.driver, self.client
        first, second, third = (self.menu_item("MenuItem", {"text": t}) for t in ("甲", "乙", "丙"))
        top = self.menu_item("MenuItem", {"text": "顶"})
        sub = self.menu_item("Submenu", {"text": "文件", "items": [first["rid"], second["rid"], third["rid"]]})
        menu = self.menu_item("Menu", {"items": [sub["rid"], top["rid"]]})
        self.assertEqual(driver.call("plugin:menu|set_as_window_menu", {"rid": menu["rid"]})[:2], ("ok", None))
        # Built entries of the bar change in place: its item, its submenu's title.
        outs = driver.call_all([("plugin:menu|set_text", {"rid": top["rid"], "text": "顶层"}),
                                ("plugin:menu|set_text", {"rid": sub["rid"], "text": "文件夹"})])
        self.assertEqual(outs, [("ok", None)] * 2)
        at = self.menus_drawn(0, 2)

        # An entry leaves the open submenu: the next one down is its first.
        self.open_menu_bar()
        after = len(driver.events)
        self.assertEqual(driver.call("plugin:menu|remove", {"rid": sub["rid"], "item": first["rid"]})[:2],
                         ("ok", None))
        at = self.menus_drawn(at, 1)
        self.keys("Down", "Return")
        self.wait_choice(second, after)

        # The menu bar goes while its menu is open.
        self.open_menu_bar()
        self.assertEqual(driver.call("plugin:resources|close", {"rid": menu["rid"]})[:2], ("ok", None))
        self.menus_drawn(at, 1)
        self.assertEqual(driver.call("client_state", args_text="{}")[0], "ok")
        self.assertIsNone(client.proc.poll())

    def test_an_open_context_menu_follows_its_menu(self):
        driver, rig, client = self.driver, self.rig, self.client
        first, second, deep = (self.menu_item("MenuItem", {"text": t}) for t in ("甲", "乙", "里"))
        inner = self.menu_item("Submenu", {"text": "更多", "items": [deep["rid"]]})
        menu = self.menu_item("Menu", {"items": [first["rid"], second["rid"], inner["rid"]]})

        # An entry removed while the menu is open can no longer be chosen.
        self.popup(menu)
        after, at = len(driver.events), len(client.stdout)
        self.assertEqual(driver.call("plugin:menu|remove", {"rid": menu["rid"], "item": first["rid"]})[:2],
                         ("ok", None))
        at = self.menus_drawn(at, 1)
        self.keys("Down", "Return")
        self.wait_choice(second, after)

        # A submenu removed while it is open.
        self.popup(menu)
        self.keys("Down", "Down", "Right")
        end = time.time() + WAIT
        while time.time() < end and "[trace] menu entries built 1" not in client.stdout[at:]:
            time.sleep(0.05)
        self.assertIn("[trace] menu entries built 1", client.stdout[at:])
        after = len(driver.events)
        self.assertEqual(driver.call("plugin:menu|remove", {"rid": menu["rid"], "item": inner["rid"]})[:2],
                         ("ok", None))
        at = self.menus_drawn(at, 1)
        self.keys("Down", "Return")
        self.wait_choice(second, after)

        # A menu that goes closes its open context menu.
        self.popup(menu)
        self.assertTrue(self.menus())
        self.assertEqual(driver.call("plugin:resources|close", {"rid": menu["rid"]})[:2], ("ok", None))
        self.menus_drawn(at, 1)
        end = time.time() + WAIT
        while time.time() < end and self.menus():
            time.sleep(0.05)
        self.assertEqual(self.menus(), [])
        # Closed, not just emptied: an open menu would take the next click.
        x, y, w, h = rig.geometry(self.main_window())
        after = len(driver.events)
        rig.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
        click = driver.wait_event("main", "click", after=after)
        self.assertEqual((click["x"], click["y"]), (x + w // 2, y + h // 2))
        self.assertEqual(driver.call("client_state", args_text="{}")[0], "ok")
        self.assertIsNone(client.proc.poll())

    def test_a_new_context_menu_closes_the_open_one(self):
        """A second context menu of the window takes the first one's place,
        which closes; the client then quits as a user quits it (SIGTERM)
        with a context menu open, a menu bar and a tray menu in place."""
        driver, client = self.driver, self.client
        first, second = (self.menu_item("MenuItem", {"text": t}) for t in ("甲", "乙"))
        one, two = (self.menu_item("Menu", {"items": [item["rid"]]}) for item in (first, second))
        self.popup(one)
        self.popup(two)
        end = time.time() + WAIT
        while time.time() < end and len(self.menus()) != 1:
            time.sleep(0.05)
        self.assertEqual(len(self.menus()), 1)
        after = len(driver.events)
        self.keys("Down", "Return")
        self.wait_choice(second, after)

        self.assertEqual(driver.call("plugin:menu|set_as_window_menu", {"rid": one["rid"]})[:2], ("ok", None))
        answer = driver.call("plugin:tray|new", {"options": {"id": "t", "menu": two["rid"], "tooltip": "托盘"}})
        self.assertEqual(answer[0], "ok", answer)
        self.popup(two)
        self.assertEqual(client.terminate(), 0)


    def test_a_tray_menu_comes_back_on_an_xembed_tray(self):
        """A page tray's menu taken away and given back where the tray host
        embeds the icons (XEmbed, no tray host on D-Bus), by each way a page
        has: a left and a right click on the icon without a menu open
        nothing, then the new menu opens on a right click and, as
        showMenuOnLeftClick asks, on a left one, and its choice reaches the
        page."""
        driver, rig = self.driver, self.rig
        item = lambda text: self.menu_item("MenuItem", {"text": text})
        menu = lambda *items: self.menu_item("Menu", {"items": [i["rid"] for i in items]})
        rig.tray_icon()
        own = rig.tray_icon_windows()
        last = item("甲")
        shown = menu(last)
        answer = driver.call("plugin:tray|new", {"options": {"id": "xt", "menu": shown["rid"], "tooltip": "托盘"}})
        self.assertEqual(answer[0], "ok", answer)
        tray = answer[1]["rid"]

        def click(button):
            """Clicks the page's icon (button "1" or "3") once no menu is
            open; answers once the page hears the click."""
            end = time.time() + WAIT
            while time.time() < end and self.menus():
                time.sleep(0.05)
            after = len(driver.events)
            rig.x("xdotool", "mousemove", *map(str, rig.tray_icon(other_than=own)), "click", button)
            event = driver.wait_event("main", "event", after=after)
            self.assertEqual((event["name"], event["payload"]["button"]),
                             ("tray://event", {"1": "Left", "3": "Right"}[button]))

        def choose(button, chosen):
            with KeyboardGrabWatch(rig) as grab:
                click(button)
                self.assertTrue(grab.wait(), "the tray's menu did not open on button %s" % button)
            after = len(driver.events)
            self.keys("Down", "Return")
            self.wait_choice(chosen, after)

        # The clicks alternate their buttons, so that none is taken for a
        # double click's second.
        for route in ("set_menu", "remove", "close"):
            new = item("乙 " + route)
            if route == "remove":
                empty = ("plugin:menu|remove", {"rid": shown["rid"], "item": last["rid"]})
                fill = ("plugin:menu|append", {"rid": shown["rid"], "items": [new["rid"]]})
            else:
                empty = (("plugin:tray|set_menu", {"rid": tray, "menu": None}) if route == "set_menu"
                         else ("plugin:resources|close", {"rid": shown["rid"]}))
                shown = menu(new)
                fill = ("plugin:tray|set_menu", {"rid": tray, "menu": shown["rid"]})
            self.assertEqual(driver.call(*empty)[:2], ("ok", None))
            for button in ("1", "3"):
                # The tray pops its menu before it tells the page of the
                # click; Qt keeps an empty menu it pops as open (the next
                # click goes to it) without showing a window.
                at = len(self.client.stdout)
                click(button)
                self.assertEqual(self.menus(), [], "a menu shows after button %s, %s" % (button, route))
                self.assertNotIn("[trace] menu opens", self.client.stdout[at:],
                                 "a menu opened on button %s, %s" % (button, route))
            self.assertEqual(driver.call(*fill)[:2], ("ok", None))
            choose("1", new)
            choose("3", new)
            last = new
        self.assertIsNone(self.client.proc.poll())


class PageTrayMenuTest(DriverTest):
    """Page trays' menus as a tray host on the session bus reads them
    (com.canonical.dbusmenu, as desktop panels do): whole at every level
    without being opened, following every change at once, back after they
    went, a check item's mark the same in every tray that shows it, and a
    host with one thread answered at once."""
    tray_host = True

    def shown(self, service):
        """The tray's menu as the host reads it: texts, "-" for a
        separator, ☑/☐ for a check item's mark, "(off)" when disabled, and a
        submenu as (text, its entries); no menu reads as an empty one."""
        def entries(node):
            out = []
            for child in node["children"]:
                p = child["props"]
                if p.get("type") == "separator":
                    out.append("-")
                    continue
                text = p.get("label", "")
                if p.get("toggle-type") == "checkmark":
                    text = ("☑ " if p.get("toggle-state") == 1 else "☐ ") + text
                if not p.get("enabled", True):
                    text += " (off)"
                out.append((text, entries(child)) if p.get("children-display") == "submenu" else text)
            return out
        layout = self.host.layout(service)
        return entries(layout) if layout else []

    def wait_shown(self, service, want):
        end = time.time() + WAIT
        while True:
            got = self.shown(service)
            if got == want or time.time() > end:
                break
            time.sleep(0.1)
        self.assertEqual(got, want)

    def new_tray(self, tooltip, menu):
        """A page tray with that menu: its rid and its service on the host."""
        answer = self.driver.call("plugin:tray|new", {"options": {"id": tooltip, "menu": menu["rid"],
                                                                  "tooltip": tooltip}})
        self.assertEqual(answer[0], "ok", answer)
        return answer[1]["rid"], self.host.item(tooltip)

    def choose(self, service, item):
        """Chooses the menu's first entry as the host does; the page hears `item`."""
        after = len(self.driver.events)
        self.host.click(service, self.host.layout(service)["children"][0]["id"])
        event = self.driver.wait_event("main", "event", after=after)
        self.assertEqual((event["name"], event["payload"]), ("menu://item", {"id": item["id"]}))

    def test_a_tray_menu_comes_back_after_it_was_emptied(self):
        """A page empties its tray's menu and fills it again, twice by each
        way it has: the host reads the menu empty, then the new one, and
        chooses from it."""
        driver = self.driver
        item = lambda text: self.menu_item("MenuItem", {"text": text})
        menu = lambda *items: self.menu_item("Menu", {"items": [i["rid"] for i in items]})

        def again(service, empty, fill, text, chosen):
            for calls, want in ((empty, []), (fill, [text])):
                self.assertEqual(driver.call_all(calls), [("ok", None)] * len(calls))
                self.wait_shown(service, want)
            self.choose(service, chosen)

        # The menu taken away, then given back.
        first = item("甲")
        shown = menu(first)
        tray, service = self.new_tray("托盘1", shown)
        for _ in range(2):
            again(service, [("plugin:tray|set_menu", {"rid": tray, "menu": None})],
                  [("plugin:tray|set_menu", {"rid": tray, "menu": shown["rid"]})], "甲", first)
        # Its last item removed, then another appended.
        last = item("乙")
        shown = menu(last)
        tray, service = self.new_tray("托盘2", shown)
        for n in range(2):
            new = item("乙%d" % n)
            again(service, [("plugin:menu|remove", {"rid": shown["rid"], "item": last["rid"]})],
                  [("plugin:menu|append", {"rid": shown["rid"], "items": [new["rid"]]})], "乙%d" % n, new)
            last = new
        # The menu closed, then another one set.
        shown = menu(item("丙"))
        tray, service = self.new_tray("托盘3", shown)
        for n in range(2):
            new = item("丙%d" % n)
            other = menu(new)
            again(service, [("plugin:resources|close", {"rid": shown["rid"]})],
                  [("plugin:tray|set_menu", {"rid": tray, "menu": other["rid"]})], "丙%d" % n, new)
            shown = other
        self.assertIsNone(self.client.proc.poll())

    def test_a_host_with_one_thread_is_answered_at_once(self):
        """A check item in two trays, chosen in one and then at once in the
        other by a host that serves nothing while it waits for an answer:
        the trays' redraw after the first choice asks the host nothing, so
        the second is answered at once too (a blocking call to such a host
        waits for the host's time-out)."""
        driver, host = self.driver, self.host
        mute = self.menu_item("Check", {"text": "静音", "checked": False})
        menu = self.menu_item("Menu", {"items": [mute["rid"]]})
        trays = [self.new_tray("托盘%d" % n, menu)[1] for n in (1, 2)]
        for tray in trays:
            self.wait_shown(tray, ["☐ 静音"])
        after = len(driver.events)
        took = host.clicks(*((tray, host.layout(tray)["children"][0]["id"]) for tray in trays))
        self.assertTrue(all(isinstance(t, float) and t < 1 for t in took), took)
        first = driver.wait_event("main", "event", after=after)
        second = driver.wait_event("main", "event", after=driver.events.index(first) + 1)
        self.assertEqual([e["payload"] for e in (first, second)], [{"id": mute["id"]}] * 2)
        for tray in trays:
            self.wait_shown(tray, ["☐ 静音"])
        self.assertEqual(driver.call("plugin:menu|is_checked", {"rid": mute["rid"]})[:2], ("ok", False))

    def test_a_tray_host_reads_page_menus_whole_and_current(self):
        driver, host = self.driver, self.host
        deep = self.menu_item("MenuItem", {"text": "最里"})
        inner = self.menu_item("Submenu", {"text": "二层", "items": [deep["rid"]]})
        mute = self.menu_item("Check", {"text": "静音", "checked": True})
        sub = self.menu_item("Submenu", {"text": "更多", "items": [mute["rid"], inner["rid"]]})
        first = self.menu_item("MenuItem", {"text": "打开"})
        sep = self.menu_item("Predefined", {"item": "Separator"})
        menu = self.menu_item("Menu", {"items": [first["rid"], sep["rid"], sub["rid"], mute["rid"]]})
        for n in (1, 2):
            answer = driver.call("plugin:tray|new", {"options": {"id": "t%d" % n, "menu": menu["rid"],
                                                                "tooltip": "托盘%d" % n}})
            self.assertEqual(answer[0], "ok", answer)
        trays = [host.item("托盘1"), host.item("托盘2")]
        for tray in trays:
            self.wait_shown(tray, ["打开", "-", ("更多", ["☑ 静音", ("二层", ["最里"])]), "☑ 静音"])

        # Changes made while no menu is open reach the host at once.
        added = self.menu_item("MenuItem", {"text": "新"})
        outs = driver.call_all([("plugin:menu|set_text", {"rid": deep["rid"], "text": "最里层"}),
                                ("plugin:menu|set_text", {"rid": inner["rid"], "text": "第二层"}),
                                ("plugin:menu|set_enabled", {"rid": first["rid"], "enabled": False}),
                                ("plugin:menu|remove", {"rid": sub["rid"], "item": mute["rid"]}),
                                ("plugin:menu|append", {"rid": inner["rid"], "items": [added["rid"]]})])
        self.assertEqual(outs, [("ok", None)] * 5)
        for tray in trays:
            self.wait_shown(tray, ["打开 (off)", "-", ("更多", [("第二层", ["最里层", "新"])]), "☑ 静音"])

        # The check item chosen in one tray, then in the other: both trays
        # and the page agree each time.
        for tray, mark in ((trays[0], "☐"), (trays[1], "☑")):
            after = len(driver.events)
            host.click(tray, host.layout(tray)["children"][3]["id"])
            event = driver.wait_event("main", "event", after=after)
            self.assertEqual((event["name"], event["payload"]), ("menu://item", {"id": mute["id"]}))
            for shown in trays:
                self.wait_shown(shown, ["打开 (off)", "-", ("更多", [("第二层", ["最里层", "新"])]), mark + " 静音"])
            self.assertEqual(driver.call("plugin:menu|is_checked", {"rid": mute["rid"]})[:2], ("ok", mark == "☑"))

        # The user quits from the client's own tray, the page's trays and
        # their menus in place.
        own = host.item("Tessly")
        quit_entry = [c["id"] for c in host.layout(own)["children"] if c["props"].get("label") == "退出 Tessly"]
        self.assertEqual(len(quit_entry), 1, host.layout(own))
        host.click(own, quit_entry[0])
        self.assertEqual(self.client.proc.wait(WAIT), 0)


class EditorTest(RigTest):
    """The homework editor in the real client against the fake server: the
    board's editor entry opens it with the board's date, its board button
    opens the board in the page window, and an entry saved in the editor
    shows on that board at its next refresh, signed."""

    def setUp(self):
        super().setUp()
        self.server = FakeServer()
        self.addCleanup(self.server.close)
        self.server.use_in(self.rig)

    def test_board_editor_board(self):
        rig, server = self.rig, self.server
        iso = datetime.date.today().isoformat()
        server.seed({
            "site": {"calendar": {"holidays": [], "schoolDays": [iso]}},
            "classes": {"e27-3": {"reps": [
                {"id": 1, "role": "数学课代表", "name": "李华", "active": True, "uses": 0}]}},
        })
        state = server.control("GET", "/__test/state")["classes"]["e27-3"]
        binding = {"id": "e27-3", "name": state["name"], "campus": "east", "campusName": "东校区",
                   "cohort": 2027, "num": 3, "code": state["code"], "ts": int(time.time() * 1000)}
        from urllib.parse import quote
        client = self.start(pages="main=_test/open.html?to=app/index.html&bind=" + quote(json.dumps(binding), safe=""),
                            probe=os.path.join(HERE, "editor_probe.js"))

        board = json.loads(client.wait_stdout("[probe] 现场 = board main ")[len("[probe] 现场 = board main "):])
        self.assertEqual(board["cards"], [])
        self.assertEqual(board["href"], "admin.html?d=" + iso)
        # The entry takes the main window to the editor with the board's date.
        client.wait_stdout("[trace] load main ok qvl://app/app/admin.html?d=" + iso, 20)

        first = client.wait_stdout("[probe] 现场 = board page first ")
        self.assertEqual(json.loads(first[len("[probe] 现场 = board page first "):]), [])
        rig.wait_for_message("页面窗口已导航并显示：app/index.html")
        rig.wait_window("Tessly · 大屏")

        saved = json.loads(client.wait_stdout("[probe] 现场 = editor saved ")[len("[probe] 现场 = editor saved "):])
        self.assertTrue(saved["hint"].startswith("已自动保存到 "), saved)
        self.assertEqual(saved["search"], "?d=" + iso)
        day = server.control("GET", "/__test/state")["classes"]["e27-3"]["days"][iso]["subjects"]["物理"]
        self.assertEqual([e["x"] for e in day["entries"]], ["力学练习 e2e"])
        self.assertEqual((day["actor"], day["actorRole"]), ("李华", "数学课代表"))
        put = [r for r in server.requests("/api/subject") if r["method"] == "PUT"][-1]
        self.assertEqual(put["headers"]["origin"], "qvl://app")
        self.assertEqual(put["headers"]["x-actor"], "%E6%9D%8E%E5%8D%8E")

        # The board beside it shows the entry after its own refresh.
        now = client.wait_stdout("[probe] 现场 = board page now ")
        cards = json.loads(now[len("[probe] 现场 = board page now "):])
        self.assertEqual(len(cards), 1, cards)
        self.assertIn("物理", cards[0])
        self.assertIn("力学练习 e2e", cards[0])
        self.assertEqual(client.terminate(), 0)



# Binds the widget page (then loads it again) and, with `report`, sends what
# its island shows once a second; tells when the engine hides or shows the page.
WIDGET_PROBE = """(function () {
  'use strict';
  var api = window.__TESSLY__;
  if (!api || location.pathname !== '/widget.html') return;
  if (localStorage.getItem('hwBindV2') === null) {
    localStorage.setItem('hwBindV2', %(binding)s);
    location.reload();
    return;
  }
  var say = function (text) { api.invoke('probe_report', { data: text }); };
  document.addEventListener('visibilitychange', function () { say('widget page ' + document.visibilityState); });
  if (!%(report)s) return;
  var text = function (sel) { var e = document.querySelector(sel); return e ? e.textContent : null; };
  setInterval(function () {
    var r = document.getElementById('rows').getBoundingClientRect();
    say('widget ' + JSON.stringify({
      clock: text('.c-clock .digits'), lesson: text('.c-lesson .ls-name'), left: text('.c-lesson .ls-left'),
      countdown: text('.c-countdown'), next: text('.c-next .tb'), rows: [Math.round(r.width), Math.round(r.height)],
      font: document.fonts.check('16px "QVL Island"'), hint: !document.getElementById('hint').hidden,
    }));
  }, 1000);
})();
"""


class WidgetRigTest(RigTest):
    """The widget page in the real client against the fake server, bound to
    the seeded class e27-3, on a day laid out by the test."""

    def setUp(self):
        super().setUp()
        self.server = FakeServer()
        self.addCleanup(self.server.close)
        self.server.use_in(self.rig)

    def seed(self, periods):
        """Today a school day with these periods; 第1节 语文, 第2节 数学."""
        server, today = self.server, datetime.date.today()
        server.seed({"site": {"calendar": {"holidays": [], "schoolDays": [today.isoformat()]}},
                     "classes": {"e27-3": {"schedule": {"periods": periods, "board": {}, "grid": None}}}})
        cells = {"第1节": {"s": "语文", "t": "王老师"}, "第2节": {"s": "数学", "t": "李老师"}}
        server.seed({"classes": {"e27-3": {"schedule": {"grid": {str(today.isoweekday()): cells}}}}})

    def probe(self, report):
        state = self.server.control("GET", "/__test/state")["classes"]["e27-3"]
        binding = {"id": "e27-3", "name": state["name"], "campus": "east", "campusName": "东校区",
                   "cohort": 2027, "num": 3, "code": state["code"], "ts": int(time.time() * 1000)}
        path = os.path.join(self.rig.dir, "widget_probe.js")
        with open(path, "w") as f:
            f.write(WIDGET_PROBE % {"binding": json.dumps(json.dumps(binding)), "report": json.dumps(report)})
        return path

    def at(self, hh, mm, ss=0):
        """Today at that time of day, as Unix seconds."""
        return datetime.datetime.combine(datetime.date.today(), datetime.time(hh, mm, ss)).timestamp()

    def server_clock(self, server_now):
        """Sets the server's clock; returns server time − local time (s)."""
        offset = server_now - time.time()
        self.server.set_clock(int((time.time() + offset) * 1000))
        return offset

    def wait_geometry(self, wid, want, timeout=WAIT):
        end = time.time() + timeout
        while time.time() < end and self.rig.geometry(wid) != want:
            time.sleep(0.05)
        self.assertEqual(self.rig.geometry(wid), want)


class WidgetPageTest(WidgetRigTest):
    """Shown at the top of the screen with clock, lesson, countdown and next
    lesson on the server's clock; the window follows the page's size reports."""

    def test_shown_bound_and_sized(self):
        rig = self.rig
        self.seed([{"name": "第1节", "start": "08:00", "end": "08:40", "kind": "class"},
                   {"name": "课间", "start": "08:40", "end": "08:50", "kind": "break"},
                   {"name": "第2节", "start": "08:50", "end": "09:30", "kind": "class"}])
        offset = self.server_clock(self.at(8, 20, 17))
        driver = Driver()
        self.addCleanup(driver.close)
        client = self.start("--widget", pages="main=" + driver.page(), probe=self.probe(report=True))
        driver.wait_event("main", "ready")

        end = time.time() + WAIT
        while True:
            shown = [l for l in client.stdout if l.startswith("[probe] 现场 = widget {") and "第1节" in l]
            if shown or time.time() > end:
                break
            time.sleep(0.1)
        self.assertTrue(shown, client.stdout[-20:])
        line = shown[-1]
        seen = json.loads(line[len("[probe] 现场 = widget "):])
        # The clock is the server's (the device clock is some minutes off).
        server_now = datetime.datetime.fromtimestamp(client.stdout_time(line) + offset)
        shown_at = datetime.datetime.combine(server_now.date(), datetime.time.fromisoformat(seen["clock"]))
        self.assertLess(abs((shown_at - server_now).total_seconds()), 2.5, (seen["clock"], server_now))
        self.assertEqual(seen["lesson"], "第1节 · 语文")
        self.assertRegex(seen["left"], r"^剩 1\d 分 \d\d 秒$")
        self.assertRegex(seen["countdown"], r"^距下课1\d:\d\d$")
        self.assertEqual(seen["next"], "第2节 · 数学  08:50")
        self.assertEqual((seen["font"], seen["hint"], seen["rows"][1]), (True, False, 40))

        widget = rig.wait_window("课表悬浮窗")
        self.wait_geometry(widget, (0, 0, 1920, 40))
        self.assertIn("悬浮窗按内容缩放 -> 1920×40", rig.messages())
        rig.screenshot("widget-page.png")

        # Two rows: the page reports the new height and the window follows.
        layout = {"v": 2, "rows": [{"components": [{"type": "clock"}]},
                                   {"components": [{"type": "next", "settings": {"showTime": True}}]}]}
        self.assertEqual(driver.action("widget_layout", layout)[0], "ok")
        self.wait_geometry(widget, (0, 0, 1920, 86))
        self.assertIn("悬浮窗按内容缩放 -> 1920×86", rig.messages())
        # A payload without rows keeps the layout the page has: the page
        # answers the event with its size, the same.
        seen = len(rig.messages())
        self.assertEqual(driver.action("widget_layout", None)[0], "ok")

        def sized():
            return [m for m in rig.messages()[seen:] if m.startswith("悬浮窗按内容缩放 -> ")]

        end = time.time() + WAIT
        while time.time() < end and not sized():
            time.sleep(0.05)
        self.assertEqual(sized()[:1], ["悬浮窗按内容缩放 -> 1920×86"])
        self.assertEqual(rig.geometry(widget), (0, 0, 1920, 86))
        self.assertEqual(client.terminate(), 0)

        # The shell's widget probe finds the names it reads on the bound page
        # (the profile keeps the binding; the saved layout is null again).
        client = self.start("--probe=app/timetable.html")
        self.assertEqual(client.proc.wait(WAIT), 0)
        lines = [l for l in client.stdout if l.startswith("[probe] 现场 = 悬浮窗现场：")]
        self.assertEqual(len(lines), 1, client.stdout[-20:])
        probe = json.loads(lines[0][len("[probe] 现场 = 悬浮窗现场："):])
        self.assertEqual({k: probe[k] for k in ("rows", "comps", "segs", "sepSegs", "emptyPills", "fontOk", "hint",
                                                "maskAttr", "ovAttr", "maskCss", "ovCss", "clockGap", "dockW")},
                         {"rows": 1, "comps": 7, "segs": 7, "sepSegs": 3, "emptyPills": 0, "fontOk": "loaded",
                          "hint": False, "maskAttr": False, "ovAttr": False, "maskCss": "none", "ovCss": "none",
                          "clockGap": "0px", "dockW": ""})
        self.assertRegex(probe["clockText"], r"^\d\d:\d\d:\d\d$")
        self.assertTrue(probe["fontFam"].startswith('"QVL Island"'), probe["fontFam"])
        self.assertEqual(probe["remindTextOk"].split("|")[:3], ["即将上课", "距上课还剩 2 分", "下节课是：语文 10:40-11:20"])
        self.assertEqual(probe["selftest"]["hwDiff"], {"新增数学": ["数学"], "语文改内容": ["语文"], "没变": []})
        self.assertEqual(probe["selftest"]["raceGuard"], {"maskVisible": True, "ovHidden": True})


class WidgetAutoHideTest(WidgetRigTest):
    """Auto-hide in the real client: hidden at the lesson's start, the widget
    page's own timer shows it again within 2 s of the lesson's end after
    seven minutes hidden (the engine must not slow a hidden page's timers).
    Slow: it waits for the lesson to end."""

    def test_hidden_for_the_lesson_and_shown_at_its_end(self):
        rig = self.rig
        self.seed([{"name": "第1节", "start": "08:00", "end": "08:07", "kind": "class"},
                   {"name": "第2节", "start": "09:00", "end": "09:40", "kind": "class"}])
        folder = os.path.join(rig.env["XDG_CONFIG_HOME"], "com.orvk.qvl")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "client-settings.json"), "w") as f:
            json.dump({"widget_autohide": True}, f)
        start, end = self.at(8, 0), self.at(8, 7)
        offset = self.server_clock(start - 25)
        client = self.start("--widget", pages="main=blank.html", probe=self.probe(report=False))
        rig.wait_window("课表悬浮窗")

        line = client.wait_stdout("[probe] 现场 = 浮窗：上课自动隐藏 -> 收起")
        hidden_at = client.stdout_time(line) + offset
        self.assertGreaterEqual(hidden_at - start, -0.25)
        self.assertLess(hidden_at - start, 3)
        client.wait_stdout("[probe] 现场 = widget page hidden", 10)
        self.assertEqual(rig.visible_windows("课表悬浮窗"), [])

        line = client.wait_stdout("[probe] 现场 = 浮窗：上课自动隐藏 -> 显示", end - offset - time.time() + 30)
        shown_at = client.stdout_time(line) + offset
        self.assertGreater(shown_at - hidden_at, 6 * 60)
        self.assertGreaterEqual(shown_at - end, -0.25)
        self.assertLess(shown_at - end, 2)
        rig.wait_window("课表悬浮窗", 5)
        self.assertEqual([l for l in client.stdout if "上课自动隐藏" in l],
                         ["[probe] 现场 = 浮窗：上课自动隐藏 -> 收起", "[probe] 现场 = 浮窗：上课自动隐藏 -> 显示"])
        self.assertEqual(client.terminate(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
