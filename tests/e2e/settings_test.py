"""End-to-end tests of the settings window in the real client: the page's
JavaScript dialogs, and the settings page itself, opened with --settings or
the tray menu's 设置… and worked through its own controls (page_driver.js)
against the fake server."""

import json
import os
import struct
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_test import RigTest as DesktopTest, write_settings  # noqa: E402
from harness import WAIT, Driver, FakeServer  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
XSHOT = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "xshot.py")
SETTINGS_TITLE = "Tessly · 设置"
WIDGET_TITLE = "课表悬浮窗"


class RigTest(DesktopTest):
    def wait_dialog(self, known, timeout=WAIT):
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
        end = time.time() + WAIT
        while time.time() < end and dialog in rig.visible_windows(SETTINGS_TITLE):
            time.sleep(0.05)


class DialogTest(RigTest):
    """alert(), prompt() and confirm() in the settings window show dialogs
    that answer the page."""

    def test_alert_prompt_confirm(self):
        client = self.start("--settings", pages="settings=_test/dialogs.html")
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


def driver_script(rig, driver, labels, tag):
    """The page driver for these windows, as a TESSLY_TEST_EVAL file; the
    driver knows each window as its label followed by `tag`."""
    path = os.path.join(rig.dir, "page_driver%s.js" % tag)
    with open(os.path.join(HERE, "page_driver.js"), encoding="utf-8") as f:
        body = f.read()
    with open(path, "w", encoding="utf-8") as f:
        f.write("window.__PAGE_DRIVER__ = %s;\n" % json.dumps({"url": driver.url, "labels": labels, "tag": tag}))
        f.write(body)
    return path


class SettingsPageTest(RigTest):
    """The settings page in the settings window: it renders the client's
    state, its controls change the client, the widget follows, and its
    schedule tab's grid asks with prompt()."""

    def setUp(self):
        super().setUp()
        self.server = FakeServer()
        self.addCleanup(self.server.close)
        self.server.use_in(self.rig)
        self.driver = Driver()
        self.addCleanup(self.driver.close)

    def open(self, *args, shown=True):
        """Starts the client (again) with the page driver, with --settings
        unless `shown` is false."""
        self.tag = "#%d" % len(self.clients)
        probe = driver_script(self.rig, self.driver, ["settings", "widget"], self.tag)
        self.client = self.start(*(("--settings",) if shown else ()), *args, probe=probe)
        if shown:
            self.window = self.rig.wait_window(SETTINGS_TITLE)
        self.driver.wait_event("settings" + self.tag, "ready")
        self.driver.wait_event("widget" + self.tag, "ready")
        self.wait_js("document.getElementById('ver').textContent", "版本 0.1.1")

    def js(self, code, label="settings"):
        kind, value, _ = self.driver.call("eval", {"js": code}, label + self.tag)
        self.assertEqual(kind, "ok", value)
        return value

    def wait_js(self, code, want, label="settings", timeout=WAIT):
        """Until `code` gives `want` (an error counts as not yet)."""
        end = time.time() + timeout
        while True:
            kind, got, _ = self.driver.call("eval", {"js": code}, label + self.tag)
            if (kind == "ok" and got == want) or time.time() > end:
                self.assertEqual((kind, got), ("ok", want), code)
                return got
            time.sleep(0.1)

    def settings_file(self):
        path = os.path.join(self.rig.env["XDG_CONFIG_HOME"], "com.orvk.qvl", "client-settings.json")
        try:
            with open(path) as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def wait_saved(self, key, want, timeout=WAIT):
        end = time.time() + timeout
        while time.time() < end and self.settings_file().get(key) != want:
            time.sleep(0.1)
        self.assertEqual(self.settings_file().get(key), want)

    def tab(self, name):
        self.js("document.querySelector('#nav button[data-tab=%s]').click()" % name)

    def test_controls_change_the_client(self):
        rig = self.rig
        self.open()
        self.assertIn("已显示设置窗口", rig.messages())
        # Opened on request: the settle thread leaves it shown.
        rig.wait_for_message("启动后窗口 settings：可见=Some(true)", exact=True)
        self.assertEqual(self.js("document.getElementById('logPath').textContent"), rig.log_path)
        self.assertEqual(self.js("document.getElementById('srv').textContent"),
                         self.server.url.split("://", 1)[1])
        self.assertEqual(self.js("document.getElementById('selMon').options[0].textContent"),
                         "显示器 1 · 1920×1080（当前）")

        # A switch moves once the client answered, and the file holds it.
        self.js("document.getElementById('swStart').click()")
        self.wait_js("document.getElementById('swStart').getAttribute('aria-checked')", "true")
        self.wait_saved("show_widget_on_start", True)

        # The widget shown from its tab; opacity by the slider's own handler.
        self.tab("widget")
        self.js("document.getElementById('swShow').click()")
        rig.wait_window(WIDGET_TITLE)
        self.wait_js("document.getElementById('swShow').getAttribute('aria-checked')", "true")
        self.js("var s = document.getElementById('rngOpacity'); s.value = '50';"
                "s.dispatchEvent(new Event('input')); true")
        self.wait_saved("widget_opacity", 0.5)
        rig.wait_for_message("悬浮窗透明度 -> 0.5", exact=True)
        self.wait_js("document.getElementById('opVal').textContent", "50%")
        self.js("var d = document.getElementById('selDock'); d.value = '4';"
                "d.dispatchEvent(new Event('change')); true")
        self.wait_saved("widget_dock", 4)

        # A layout edit: the whole layout saved.
        self.js("if (document.getElementById('compBox').hidden) document.getElementById('btnComp').click();"
                "document.querySelector('#compList input[data-comp=date]').click(); true")
        end = time.time() + WAIT
        while time.time() < end and not self.settings_file().get("widget_layout"):
            time.sleep(0.1)
        layout = self.settings_file()["widget_layout"]
        self.assertEqual((layout["v"], layout["scale"]), (2, 1))
        self.assertEqual([c["type"] for c in layout["rows"][0]["components"]],
                         ["clock", "sep", "lesson", "sep", "countdown", "sep", "next", "date"])
        rig.wait_for_message("浮窗布局已更新", exact=True)

        # The only row cannot go: the page's alert in the settings window.
        self.js("setTimeout(function () { document.getElementById('btnDelRow').click(); }, 0); true")
        self.answer(self.wait_dialog([self.window]), "Return")
        self.assertEqual(len(self.settings_file()["widget_layout"]["rows"]), 1)
        self.assertEqual(self.client.terminate(), 0)

    def bind(self):
        """Stores the seeded class's binding, as the board's binding flow does."""
        state = self.server.control("GET", "/__test/state")["classes"]["e27-3"]
        binding = {"id": "e27-3", "name": state["name"], "campus": "east", "campusName": "东校区",
                   "cohort": 2027, "num": 3, "code": state["code"], "ts": int(time.time() * 1000)}
        self.js("localStorage.setItem('hwBindV2', %s); true" % json.dumps(json.dumps(binding)))

    def brightness(self, box):
        """Mean brightness (0…255) of a rectangle of the screen as shown."""
        root = self.rig.x("xwininfo", "-root").split("Window id: ")[1].split()[0]
        path = os.path.join(self.rig.dir, "shot.png")
        subprocess.run(["python3", XSHOT, root, path] + [str(v) for v in box], env=self.rig.env, check=True)
        with open(path, "rb") as f:
            data = f.read()
        width, height = struct.unpack(">II", data[16:24])
        raw, pos = b"", 8
        while pos < len(data):
            n, kind = struct.unpack(">I4s", data[pos:pos + 8])
            if kind == b"IDAT":
                raw += data[pos + 8:pos + 8 + n]
            pos += 12 + n
        rows = zlib.decompress(raw)
        stride = width * 3 + 1
        total = sum(sum(rows[r * stride + 1:(r + 1) * stride]) for r in range(height))
        return total / (width * height * 3)

    def wait_brightness(self, box, good, timeout=WAIT):
        """The box's brightness once two samples in a row agree and `good`
        holds for them: the screen has caught up with the page (the last
        sample if that never comes)."""
        end = time.time() + timeout
        last = None
        while True:
            b = self.brightness(box)
            if (last is not None and abs(b - last) < 0.5 and good(b)) or time.time() > end:
                return b
            last = b
            time.sleep(0.1)

    def test_widget_follows_the_page(self):
        rig = self.rig
        self.open()
        self.bind()
        # The widget page reads the binding when it loads: start again.
        self.assertEqual(self.client.terminate(), 0)
        self.open()

        self.tab("widget")
        # The bare desktop where the widget docks, at the top centre.
        box = (1920 // 2 - 300, 0, 600, 40)
        desktop = self.brightness(box)
        self.js("document.getElementById('swShow').click()")
        widget = rig.wait_window(WIDGET_TITLE)
        comps = "document.querySelectorAll('#rows .row .c').length"
        self.wait_js(comps, 7, label="widget")  # the thin bar: four components, three separators
        x, y, w, h = rig.geometry(widget)
        self.assertEqual(box, (x + w // 2 - 300, y, 600, h))
        # Measured once the rows stand still at full opacity and the screen
        # shows them, darker than the desktop.
        rows = "document.getElementById('rows')"
        self.wait_js("%s.getAnimations().length + ' ' + getComputedStyle(%s).opacity" % (rows, rows), "0 1",
                     label="widget")
        before = self.wait_brightness(box, lambda b: b < desktop - 10)

        # The opacity slider: the widget's rows repaint lighter over the desktop.
        self.js("var s = document.getElementById('rngOpacity'); s.value = '30';"
                "s.dispatchEvent(new Event('input')); true")
        self.wait_js("document.getElementById('rows').style.opacity", "0.3", label="widget")
        after = self.wait_brightness(box, lambda b: b > before + 10)
        self.assertGreater(after, before + 10, (desktop, before, after))

        # A layout edit: the widget rebuilds with the new component.
        self.js("if (document.getElementById('compBox').hidden) document.getElementById('btnComp').click();"
                "document.querySelector('#compList input[data-comp=date]').click(); true")
        self.wait_js(comps, 8, label="widget")
        self.assertEqual(self.js("document.querySelectorAll('#rows .c-date').length", label="widget"), 1)
        self.assertEqual(self.client.terminate(), 0)

    def test_tray_item_opens_the_window(self):
        rig = self.rig
        # The tray host sits at the top right: the widget goes to the bottom.
        write_settings(rig, {"widget_dock": 4})
        self.open(shown=False)
        rig.wait_for_message("启动后窗口 settings：可见=Some(false)", exact=True)
        self.assertEqual(rig.visible_windows(SETTINGS_TITLE), [])
        # 设置…, the item above 退出 Tessly.
        self.open_menu()
        rig.x("xdotool", "key", "Up", "Up", "Return")
        rig.wait_window(SETTINGS_TITLE)
        rig.wait_for_message("已显示设置窗口", exact=True)
        self.assertEqual(self.js("document.querySelector('section[data-on=\"1\"] h2').textContent"), "通用")
        self.assertEqual(self.client.terminate(), 0)

    def test_grid_prompt_and_save(self):
        self.open()
        self.bind()
        self.tab("sched")
        cell = "document.querySelector('#schedGrid tbody tr td[data-day=\"1\"]')"
        self.wait_js(cell + ".textContent", "语文")

        self.js("setTimeout(function () { %s.click(); }, 0); true" % cell)
        self.answer(self.wait_dialog([self.window]), "Return", text="Music")
        self.answer(self.wait_dialog([self.window]), "Return", text="Lee")
        self.wait_js(cell + ".textContent", "Music")
        self.assertEqual(self.js(cell + ".title"), "Lee")

        # Saving asks for the edit password in the page's masked field.
        self.js("document.getElementById('schedSaveGrid').click(); true")
        self.wait_js("!document.getElementById('passBox').hidden", True)
        self.js("document.getElementById('passInput').value = '3333';"
                "document.getElementById('passForm').requestSubmit(); true")
        self.wait_js("document.getElementById('toast').textContent", "课表已保存")
        grid = self.server.control("GET", "/__test/state")["classes"]["e27-3"]["schedule"]["grid"]
        self.assertEqual(grid["1"]["第1节"], {"s": "Music", "t": "Lee"})
        self.assertEqual(self.client.terminate(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
