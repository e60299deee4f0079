"""End-to-end tests of the real client on the rig's desktop. Each class gets
its own desktop and HOME, so ctest runs them side by side."""

import datetime
import json
import os
import re
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Client, Driver, FakeServer, ReportServer, Rig  # noqa: E402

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

    def setUp(self):
        self.rig = Rig(**self.rig_args)
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.kill()
        self.rig.stop()

    def start(self, *args, **kw):
        c = Client(self.rig, args, **kw)
        self.clients.append(c)
        return c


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

    def main_window(self):
        self.rig.wait_window("Tessly")
        # The page window shares the title but starts hidden.
        wins = self.rig.visible_windows("Tessly")
        self.assertEqual(len(wins), 1, wins)
        return wins[0]

    def test_client_lifecycle(self):
        rig = self.rig
        client = self.start()
        rig.wait_for_message(started_line(rig), exact=True)
        msgs = rig.messages()
        self.assertEqual(msgs[:5], START_LINES + [started_line(rig)])
        client.wait_stdout("[trace] load main ok qvl://app/app/index.html")

        main = self.main_window()
        hints = rig.x("xprop", "-id", str(main), "_MOTIF_WM_HINTS")
        # flags, functions, decorations, …: decorations 0 is no frame.
        self.assertRegex(hints, r"= 0x2, 0x[0-9a-f]+, 0x0,")

        # The tray icon sits in the tray host's panel.
        end = time.time() + 10
        while time.time() < end and not rig.tray_icons():
            time.sleep(0.1)
        self.assertIn("qvl-desktop", rig.tray_icons())

        # A second launch hands over, exits 0 at once and logs nothing; main
        # comes back from the task bar to the front.
        rig.x("xdotool", "windowminimize", "--sync", str(main))
        before = rig.log_lines()
        t0 = time.time()
        second = subprocess.run([os.environ["TESSLY_EXE"], "--settings"], env=rig.env,
                                capture_output=True, timeout=10)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertLess(time.time() - t0, 2.0)
        end = time.time() + 10
        while time.time() < end and ("_NET_WM_STATE_HIDDEN" in rig.net_wm_state(main)
                                     or rig.x("xdotool", "getactivewindow", check=False) != str(main)):
            time.sleep(0.1)
        self.assertNotIn("_NET_WM_STATE_HIDDEN", rig.net_wm_state(main))
        self.assertEqual(rig.x("xdotool", "getactivewindow"), str(main))
        self.assertEqual(rig.visible_windows("Tessly · 设置"), [])
        self.assertEqual(rig.log_lines(), before)

        # A watchdog started beside the running client ends with its child.
        wd = subprocess.run([os.environ["TESSLY_EXE"], "--watchdog"], env=rig.env,
                            capture_output=True, timeout=10)
        self.assertEqual(wd.returncode, 0)
        rig.wait_for_message("[守护] 主程序正常退出，守护一同退出", exact=True)

        # Closing main hides it.
        rig.x("wmctrl", "-i", "-c", hex(main))
        rig.wait_for_message("窗口 main 被关闭 → 已收起（不销毁）", exact=True)
        end = time.time() + 5
        while time.time() < end and rig.visible_windows("Tessly"):
            time.sleep(0.1)
        self.assertEqual(rig.visible_windows("Tessly"), [])
        self.assertIsNone(client.proc.poll())

        # Shown again by a second launch; maximized; SIGTERM exits 0 and the
        # geometry memory is written.
        subprocess.run([os.environ["TESSLY_EXE"]], env=rig.env, timeout=10, check=True)
        main = self.main_window()
        rig.x("wmctrl", "-i", "-r", hex(main), "-b", "add,maximized_vert,maximized_horz")
        end = time.time() + 5
        while time.time() < end and "MAXIMIZED_VERT" not in rig.net_wm_state(main):
            time.sleep(0.1)
        time.sleep(0.5)
        self.assertEqual(client.terminate(), 0)
        with open(rig.state_path) as f:
            state = json.load(f)
        self.assertTrue(state["main"]["maximized"], state)
        self.assertTrue(state["main"]["visible"], state)

        again = self.start()
        rig.wait_for_message(started_line(rig), exact=True)
        main = self.main_window()
        end = time.time() + 10
        while time.time() < end and "MAXIMIZED_VERT" not in rig.net_wm_state(main):
            time.sleep(0.1)
        self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", rig.net_wm_state(main))
        self.assertEqual(again.terminate(), 0)

    def test_no_display_is_fatal_and_logs_nothing(self):
        env = dict(self.rig.env)
        env.pop("DISPLAY")
        env.pop("WAYLAND_DISPLAY", None)
        r = subprocess.run([os.environ["TESSLY_EXE"]], env=env, capture_output=True, text=True,
                           timeout=20)
        self.assertEqual(r.returncode, 101)
        self.assertIn("DISPLAY", r.stderr)
        self.assertEqual(self.rig.log_lines(), [])


    def test_missing_web_engine_is_fatal(self):
        env = dict(self.rig.env)
        env["QTWEBENGINEPROCESS_PATH"] = "/nonexistent/QtWebEngineProcess"
        r = subprocess.run([os.environ["TESSLY_EXE"]], env=env, capture_output=True, text=True,
                           timeout=20)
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

        # The restarted client empties the log: follow it closely.
        os.kill(first, 9)
        seen = []
        crash = "[守护] 主程序异常退出（代码 137），第 1 次重启"
        end = time.time() + 20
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

        # SIGTERM to the client: it exits 0 and the watchdog ends with it.
        os.kill(self.child_pid(), 15)
        self.assertEqual(self.wd.proc.wait(15), 0)
        rig.wait_for_message("[守护] 主程序正常退出，守护一同退出", exact=True)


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
        line = client.wait_stdout("[probe] 现场 = commands ", timeout=40)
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

        end = time.time() + 10
        while time.time() < end and not any(n[1:] == ["澜课测试", "通知正文 e2e"]
                                            for n in rig.notifications_received()):
            time.sleep(0.1)
        self.assertIn(["Tessly", "澜课测试", "通知正文 e2e"], rig.notifications_received())

        # Another origin, framed in a local page and then as the page itself.
        for where in ("frame", "top"):
            r = self.server.wait(where)
            self.assertEqual(r["api"], "undefined", r)
            if r["transport"]:
                self.assertEqual(json.loads(r["reply"]),
                                 {"ok": False, "error": "Command notify not allowed by ACL"}, r)
        self.assertFalse(self.server.wait("frame")["transport"])
        self.assertFalse(any(n[1] == "remote" for n in rig.notifications_received()))


class StorageTest(RigTest):
    """Local storage is shared between windows and survives a restart."""

    def test_shared_and_persistent(self):
        pages = ("main=_test/storage.html?mode=write&value=bind-42;"
                 "settings=_test/storage.html?mode=read")
        first = self.start(pages=pages)
        first.wait_stdout("[probe] 现场 = storage main wrote bind-42", timeout=40)
        first.wait_stdout("[probe] 现场 = storage settings read", timeout=40)
        self.assertEqual(first.probe_reports("storage settings"), ["storage settings read bind-42"])
        self.assertEqual(first.terminate(), 0)

        second = self.start(pages="main=_test/storage.html?mode=read")
        second.wait_stdout("[probe] 现场 = storage main read", timeout=40)
        self.assertEqual(second.probe_reports("storage main"), ["storage main read bind-42"])
        self.assertEqual(second.terminate(), 0)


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
        line = client.wait_stdout("[probe] 现场 = speech ", timeout=60)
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
        self.assertLess(out["elapsedMs"], 5000)
        self.rig.wait_for_message("语音引擎不可用：")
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
        # The loop went on answering while the engine hung.
        self.assertLess(out["apiMs"], 1000)
        self.rig.wait_for_message("语音引擎不可用：语音引擎启动超时", exact=True)
        self.assertEqual(client.terminate(), 0)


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
        # The first lesson (08:00) starts 12 s from now on the server's clock.
        lesson = datetime.datetime.combine(today, datetime.time(8, 0)).timestamp()
        offset = lesson - (time.time() + 12)
        server.set_clock(int((time.time() + offset) * 1000))

        tts = server.url + "/api/tts?voice=zh-CN-XiaoxiaoNeural&rate=%2B0%25&text=%E4%B8%8A%E8%AF%BE"
        from urllib.parse import quote
        pages = ("main=_test/autoplay.html?tts=%s&bind=%s;settings=_test/autoplay.html?tts=%s"
                 % (quote(tts, safe=""), quote(json.dumps(binding), safe=""), quote(tts, safe="")))
        client = self.start(pages=pages, probe=os.path.join(HERE, "board_probe.js"))

        # Bells and server speech audio: played in main, refused elsewhere.
        main = json.loads(client.wait_stdout("[probe] 现场 = autoplay main ", 30)
                          [len("[probe] 现场 = autoplay main "):])
        self.assertEqual(main, {"bell": "played", "tts": "played"})
        other = json.loads(client.wait_stdout("[probe] 现场 = autoplay settings ", 30)
                           [len("[probe] 现场 = autoplay settings "):])
        self.assertEqual(other, {"bell": "refused:NotAllowedError", "tts": "refused:NotAllowedError"})

        # Bound to the seeded class, showing its homework, before the lesson.
        line = client.wait_stdout("[probe] 现场 = board ", 30)
        board = json.loads(line[len("[probe] 现场 = board "):])
        self.assertLess(client.stdout_time(line) + offset, lesson, "the board came up too late")
        self.assertEqual(board["clazz"], state["name"])
        self.assertEqual(len(board["cards"]), 2, board)
        self.assertIn("练习册 P12–P15", board["cards"][0])
        self.assertIn("背诵《出师表》", board["cards"][1])
        self.assertIn("[probe] 现场 = 语音就绪：出声窗口=true", client.stdout)

        # The start reminder at 08:00:00 on the server's clock, not before.
        spoken = "上课了，第1节是语文"
        line = client.wait_stdout("[probe] 现场 = 播报：", 30)
        self.assertEqual(line, "[probe] 现场 = 播报：" + spoken)
        fired = client.stdout_time(line) + offset - lesson
        self.assertGreaterEqual(fired, -0.25)
        self.assertLess(fired, 3.5)

        # dunst got the notification.
        note = ["Tessly", "上课 · 08:00", "第1节 · 语文（王老师）"]
        end = time.time() + 10
        while time.time() < end and note not in rig.notifications_received():
            time.sleep(0.1)
        self.assertIn(note, rig.notifications_received())

        # The device voice: the engine started and finished the sentence,
        # speech-dispatcher's espeak-ng module got it with the Mandarin voice,
        # and audio came out.
        said = client.wait_stdout("[trace] speech main say ", 10)
        self.assertTrue(said.endswith("] " + spoken), said)
        uid = said.split()[4]
        client.wait_stdout("[trace] speech main end " + uid, 20)
        self.assertIn("[trace] speech main start " + uid, client.stdout)
        texts, voices = sent_to_engine(rig.speech_log())
        self.assertEqual(texts, [spoken.replace("，", ",")])
        self.assertTrue(voices[-1].startswith("Chinese (Mandarin"), voices)
        self.assertGreater(wav_frames(os.path.join(rig.speech_dir, "speech.wav")), 11025)
        # Once only: no second reminder of the same lesson.
        self.assertEqual(client.probe_reports("播报："), ["播报：" + spoken])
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
        self.driver.wait_event("main", "ready", 40)
        self.driver.wait_event("widget", "ready", 40)

    def act(self, action, value=None):
        """A client action from the main window's page; its answer (parsed,
        raw JSON text), or fails with the rejection."""
        kind, answer, raw = self.driver.action(action, value)
        self.assertEqual(kind, "ok", "%s %r: %s" % (action, value, answer))
        return answer, raw

    def widget_window(self):
        return self.rig.wait_window("课表悬浮窗")

    def wait_geometry(self, wid, want, timeout=5):
        end = time.time() + timeout
        while time.time() < end and self.rig.geometry(wid) != want:
            time.sleep(0.05)
        self.assertEqual(self.rig.geometry(wid), want)

    def settings_file(self):
        with open(os.path.join(self.rig.env["XDG_CONFIG_HOME"], "com.orvk.qvl", "client-settings.json")) as f:
            return json.load(f)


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
        # window below it.
        for through, reaches in ((False, "widget"), (True, "main"), (False, "widget")):
            self.assertEqual(self.act("click_through", through)[0]["clickThrough"], through)
            n = len(driver.events)
            rig.x("xdotool", "mousemove", "960", "160", "click", "1")
            press = driver.wait_event(reaches, "click", after=n, timeout=10)
            self.assertEqual((press["x"], press["y"]), (960, 160))
            time.sleep(0.3)
            self.assertEqual([e["label"] for e in driver.events[n:] if e["kind"] == "click"], [reaches])

        self.act("widget_show", False)
        end = time.time() + 5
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
                                  timeout=20)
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
        self.assertEqual(driver.action("widget_monitor", 2)[:2], ("err", "没有这块显示器"))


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

    def wait_geometry(self, wid, want, timeout=10):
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
        driver.wait_event("main", "ready", 40)

        end = time.time() + 40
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
        # A payload without rows keeps the layout the page has.
        self.assertEqual(driver.action("widget_layout", None)[0], "ok")
        time.sleep(1.5)
        self.assertEqual(rig.geometry(widget), (0, 0, 1920, 86))
        self.assertEqual(driver.action("widget_layout", {"v": 2, "rows": [{"components": [{"type": "clock"}]}]})[0], "ok")
        self.wait_geometry(widget, (0, 0, 1920, 40))
        self.assertEqual(client.terminate(), 0)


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
        rig.wait_window("课表悬浮窗", 40)

        line = client.wait_stdout("[probe] 现场 = 浮窗：上课自动隐藏 -> 收起", 60)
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
