// The settings page in client mode: rendering from the client state, the
// actions it sends (against a model of the client's actions), previews and
// the update check.
import { test, expect, bindingFor } from "./harness/fixtures.mjs";
import { clientModel } from "./harness/client-model.mjs";

async function openSettings(openClient, { model = clientModel(), hash = "", ...opts } = {}) {
  const shell = await openClient("settings.html" + hash, { label: "settings", answers: model.answers, ...opts });
  await shell.waitForCall("client_state");
  return { shell, model };
}

const actions = (shell, action) => shell.calls("client_action").filter((c) => c.args.action === action).map((c) => c.args.value);
const sw = (page, id) => page.locator("#" + id);
const tab = (page, name) => page.locator(`#nav button[data-tab=${name}]`).click();

test.describe("render", () => {
  test("the client state fills every control", async ({ page, openClient }) => {
    const model = clientModel({
      settings: { widget_opacity: 0.85, widget_dock: 9, widget_anim: 2, click_through: false, tts_voice: "zh-CN-YunxiNeural", tts_rate: "-10%",
        remind: { enabled: false, sound: true, before: 5, volume: 40 } },
      autostart: true, widgetVisible: true,
    });
    await openSettings(openClient, { model });
    await expect(page.locator("#ver")).toHaveText("版本 0.1.1");
    await expect(page.locator("#srv")).toHaveText("school.example");
    await expect(page.locator("#logPath")).toHaveText("/home/teacher/.local/share/com.orvk.qvl/logs/qvl-desktop.log");
    const checked = { swAuto: "true", swStart: "false", swShow: "true", swThrough: "false", swFade: "true", swAutohide: "false" };
    for (const [id, v] of Object.entries(checked)) await expect(sw(page, id)).toHaveAttribute("aria-checked", v);

    await tab(page, "widget");
    // 0.85 stored as a 32-bit float reads 0.8500000238418579.
    await expect(page.locator("#opVal")).toHaveText("85%");
    await expect(page.locator("#rngOpacity")).toHaveValue("85");
    await expect(page.locator("#selDock")).toHaveValue(""); // 9 matches no corner
    await expect(page.locator("#selAnim")).toHaveValue("2");

    await tab(page, "remind");
    await expect(page.locator("#selVoice")).toHaveValue("zh-CN-YunxiNeural");
    await expect(page.locator("#selVoice option")).toHaveText(["跟随班级设置", "用本机设备嗓声",
      "晓晓 · 女声（温柔）", "晓伊 · 女声（活泼）", "云希 · 男声（阳光）", "云健 · 男声（沉稳）", "云扬 · 男声（播音）"]);
    await expect(page.locator("#selRate option")).toHaveText(["语速 跟随班级", "语速 -20%", "语速 -10%", "语速 0%", "语速 10%", "语速 20%"]);
    await expect(page.locator("#selRate")).toHaveValue("-10%");
    const overrides = { enabled: "0", prepare: "", start: "", end: "", sound: "1", voice: "" };
    for (const [k, v] of Object.entries(overrides)) await expect(page.locator(`select[data-remind=${k}]`)).toHaveValue(v);
    await expect(page.locator("select[data-remind=enabled] option")).toHaveText(["跟随班级", "开", "关"]);
    await expect(page.locator("#rmBefore")).toHaveValue("5");
    await expect(page.locator("#rngVolume")).toHaveValue("40");
    await expect(page.locator("#volVal")).toHaveText("40%");

    await tab(page, "about");
    await expect(page.locator("#aboutVer")).toHaveText("v0.1.1");
    await expect(page.locator("#buildText")).toHaveText("当前构建：2026-09-29 20:22");
    await expect(page.locator("#aboutSrv")).toHaveText("https://school.example");
  });

  test("defaults: a fresh client's state, and a failing state call", async ({ page, openClient }) => {
    await openSettings(openClient);
    await tab(page, "widget");
    await expect(page.locator("#opVal")).toHaveText("100%");
    await expect(page.locator("#selDock")).toHaveValue("1");
    await expect(page.locator("#selAnim")).toHaveValue("1");
    await expect(sw(page, "swThrough")).toHaveAttribute("aria-checked", "true");
    await tab(page, "remind");
    await expect(page.locator("#rmBefore")).toHaveValue("");
    await expect(page.locator("#volVal")).toHaveText("100%");

    await page.reload();
    const shell = await openClient("settings.html", { label: "settings" });
    shell.reject("client_state", "读取失败");
    await page.reload();
    await expect(page.locator("#toast")).toHaveText("读取失败");
    await expect(page.locator("#ver")).toHaveText("Tessly");
  });
});

test.describe("actions", () => {
  test("switches move only through the answered state", async ({ page, openClient }) => {
    const model = clientModel({ widgetExists: false });
    model.fail("autostart", "写入开机自启失败");
    const { shell } = await openSettings(openClient, { model });
    await sw(page, "swAuto").click();
    await expect(page.locator("#toast")).toHaveText("写入开机自启失败");
    await expect(sw(page, "swAuto")).toHaveAttribute("aria-checked", "false");

    await sw(page, "swStart").click();
    await expect(sw(page, "swStart")).toHaveAttribute("aria-checked", "true");
    expect(model.settings.show_widget_on_start).toBe(true);

    // Pass-through before the widget exists: saved, but refused; the switch stays on.
    await tab(page, "widget");
    await sw(page, "swThrough").click();
    await expect(page.locator("#toast")).toHaveText("悬浮窗尚未创建");
    await expect(sw(page, "swThrough")).toHaveAttribute("aria-checked", "true");
    expect(actions(shell, "click_through")).toEqual([false]);
    expect(model.settings.click_through).toBe(false);

    await sw(page, "swFade").click();
    await expect(sw(page, "swFade")).toHaveAttribute("aria-checked", "false");
    await sw(page, "swAutohide").click();
    await expect(sw(page, "swAutohide")).toHaveAttribute("aria-checked", "true");
    expect(actions(shell, "widget_fade")).toEqual([false]);
    expect(actions(shell, "widget_autohide")).toEqual([true]);
  });

  test("sliders send every step; selectors send numbers; buttons their actions", async ({ page, openClient }) => {
    const { shell, model } = await openSettings(openClient);
    await tab(page, "widget");
    const slider = page.locator("#rngOpacity");
    await slider.focus();
    await page.keyboard.press("End");
    await page.keyboard.press("Home");
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
    await expect(page.locator("#opVal")).toHaveText("45%");
    await expect.poll(() => actions(shell, "widget_opacity")).toEqual([0.3, 0.35, 0.4, 0.45]);
    expect(model.settings.widget_opacity).toBe(Math.fround(0.45));
    expect(model.events.at(-1)).toEqual({ event: "client://widget-opacity", label: "widget", payload: 0.45 });
    await expect(slider).toHaveValue("45");

    await page.locator("#selDock").selectOption("5");
    await page.locator("#selAnim").selectOption("0");
    await page.locator("#btnCenter").click();
    await expect.poll(() => actions(shell, "widget_center")).toEqual([undefined]);
    expect(actions(shell, "widget_dock")).toEqual([5]);
    expect(actions(shell, "widget_anim")).toEqual([0]);

    await tab(page, "general");
    await page.locator("#btnLog").click();
    await tab(page, "remind");
    await page.locator("#btnNotify").click();
    await expect.poll(() => [actions(shell, "open_log"), actions(shell, "notify_test")]).toEqual([[undefined], [undefined]]);
    // An action sent without a value carries no value key.
    expect(shell.calls("client_action").find((c) => c.args.action === "open_log").args).toEqual({ action: "open_log" });

    await page.locator("#rngVolume").focus();
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await expect(page.locator("#volVal")).toHaveText("98%");
    await expect.poll(() => actions(shell, "remind_set")).toEqual([{ key: "volume", value: 99 }, { key: "volume", value: 98 }]);
    expect(model.settings.remind).toEqual({ volume: 98 });

    await page.locator("#selVoice").selectOption("__device__");
    await page.locator("#selRate").selectOption("+20%");
    await expect.poll(() => [actions(shell, "tts_voice"), actions(shell, "tts_rate")]).toEqual([["__device__"], ["+20%"]]);

    await page.locator("#btnAdmin").click();
    await tab(page, "about");
    await page.locator("#btnWeb").click();
    await expect.poll(() => shell.calls("open_in_browser").map((c) => c.args)).toEqual([{ path: "/admin.html" }, { path: "/" }]);
  });

  test("a slider's answers to earlier steps do not take it back under a later step", async ({ page, openClient }) => {
    const model = clientModel();
    // Each answer waits until the test lets it go, with a log path of its own to show it was drawn.
    const waiting = [];
    model.answers.client_action = (args) => new Promise((resolve) => waiting.push(() => {
      const s = model.act(args.action, args.value);
      resolve({ ...s, logPath: "answer " + JSON.stringify(args.value) });
    }));
    const { shell } = await openSettings(openClient, { model });
    for (const [tabName, id, text, first, second, shown] of [
      ["widget", "rngOpacity", "opVal", 0.95, 0.9, "90"],
      ["remind", "rngVolume", "volVal", { key: "volume", value: 99 }, { key: "volume", value: 98 }, "98"],
    ]) {
      await tab(page, tabName);
      await page.locator("#" + id).focus();
      await page.keyboard.press("ArrowLeft");
      await page.keyboard.press("ArrowLeft");
      await expect.poll(() => waiting.length).toBe(2);
      waiting.shift()();
      await expect(page.locator("#logPath")).toHaveText("answer " + JSON.stringify(first));
      await expect(page.locator("#" + id)).toHaveValue(shown);
      await expect(page.locator("#" + text)).toHaveText(shown + "%");
      waiting.shift()();
      await expect(page.locator("#logPath")).toHaveText("answer " + JSON.stringify(second));
      await expect(page.locator("#" + id)).toHaveValue(shown);
      expect(shell.calls("client_action").map((c) => c.args.value).slice(-2)).toEqual([first, second]);
    }
  });

  test("reminder overrides send null, true or false; the lead time what was typed", async ({ page, openClient }) => {
    const model = clientModel({ settings: { remind: { start: true } } });
    const { shell } = await openSettings(openClient, { model });
    await tab(page, "remind");
    await page.locator("select[data-remind=prepare]").selectOption("0");
    await page.locator("select[data-remind=voice]").selectOption("1");
    await page.locator("select[data-remind=start]").selectOption("");
    await page.locator("#rmBefore").fill("30");
    await page.locator("#rmBefore").press("Tab");
    await page.locator("#rmBefore").fill("");
    await page.locator("#rmBefore").press("Tab");
    await expect.poll(() => actions(shell, "remind_set")).toEqual([
      { key: "prepare", value: false }, { key: "voice", value: true }, { key: "start", value: null },
      { key: "before", value: 30 }, { key: "before", value: null },
    ]);
    expect(model.settings.remind).toEqual({ prepare: false, voice: true });
    await expect(page.locator("select[data-remind=voice]")).toHaveValue("1");
  });

  test("monitors: the current one marked, rebuilt only when the list changes, none detected", async ({ page, openClient }) => {
    const model = clientModel({
      monitors: [{ current: false, index: 0, label: "显示器 1 · 1920×1080" }, { current: true, index: 1, label: "显示器 2 · 1707×960" }],
    });
    const { shell } = await openSettings(openClient, { model });
    await tab(page, "widget");
    const sel = page.locator("#selMon");
    await expect(sel.locator("option")).toHaveText(["显示器 1 · 1920×1080", "显示器 2 · 1707×960（当前）"]);
    await expect(sel).toHaveValue("1");
    await sel.evaluate((s) => { s.options[0].dataset.mark = "kept"; });
    await sel.selectOption("0");
    await expect.poll(() => actions(shell, "widget_monitor")).toEqual([0]);
    // Same list in the answer: the options stay (and the user's choice with them).
    await expect(sel.locator("option").first()).toHaveAttribute("data-mark", "kept");
    await expect(sel).toHaveValue("0");

    model.monitors = [{ current: true, index: 0, label: "显示器 1 · 1920×1080" }];
    await page.locator("#selDock").selectOption("3");
    await expect(sel.locator("option")).toHaveText(["显示器 1 · 1920×1080（当前）"]);
    await expect(sel.locator("option").first()).not.toHaveAttribute("data-mark", "kept");

    model.fail("widget_monitor", "没有这块显示器");
    await sel.dispatchEvent("change");
    await expect(page.locator("#toast")).toHaveText("没有这块显示器");

    model.widgetExists = false;
    await page.locator("#selDock").selectOption("4");
    await expect(sel.locator("option")).toHaveText(["未检测到显示器"]);
  });
});

test.describe("tabs", () => {
  test("the fragment opens a known tab; choosing a tab writes it", async ({ page, openClient }) => {
    await openSettings(openClient, { hash: "#tab=about" });
    await expect(page.locator("section[data-tab=about]")).toHaveAttribute("data-on", "1");
    await expect(page.locator("section[data-tab=general]")).toHaveAttribute("data-on", "0");
    await expect(page.locator("#nav button[aria-current=page]")).toHaveText("关于");
    await expect(page.locator("section[data-tab=about] h2")).toBeVisible();

    await tab(page, "remind");
    expect(new URL(page.url()).hash).toBe("#tab=remind");
    await expect(page.locator("#nav button[aria-current=page]")).toHaveText("提醒与通知");
    await expect(page.locator("section[data-on='1']")).toHaveCount(1);

    for (const hash of ["#tab=nothing", "#tab=About"]) {
      await page.goto(page.url().replace(/#.*$/, "") + hash);
      await page.reload();
      await expect(page.locator("section[data-tab=general]")).toHaveAttribute("data-on", "1");
      await expect(page.locator("section[data-on='1']")).toHaveCount(1);
    }
  });
});

test.describe("update check", () => {
  const check = async (page) => {
    await tab(page, "about");
    await page.locator("#btnUpdate").click();
  };

  test("newer by dotted numbers, with its notes and a download through the opener", async ({ page, openClient, server }) => {
    server.seed({ version: { version: "0.1.10", notes: "修复了提醒", url: "https://dl.example/tessly-0.1.10.exe" } });
    const { shell } = await openSettings(openClient, { model: clientModel({ version: "0.1.9" }) });
    await check(page);
    await expect(page.locator("#updNote")).toHaveText("有新版本 0.1.10（当前 0.1.9）：修复了提醒");
    await page.locator("#btnDownload").click();
    await expect.poll(() => shell.calls("plugin:opener|open_url").map((c) => c.args)).toEqual([{ url: "https://dl.example/tessly-0.1.10.exe" }]);
    const req = server.requests({ path: "/api/client/version", method: "GET" });
    expect(req).toHaveLength(1);
  });

  test("latest, no version, unsafe addresses and failures", async ({ page, openClient, server }) => {
    await openSettings(openClient);
    server.seed({ version: { version: null, notes: null, url: null } });
    await check(page);
    await expect(page.locator("#updNote")).toHaveText("已是最新版本（0.1.1）。");
    await expect(page.locator("#btnDownload")).toBeHidden();

    server.seed({ version: { version: "9.0", url: "javascript:alert(1)" } });
    await page.locator("#btnUpdate").click();
    await expect(page.locator("#updNote")).toHaveText("有新版本 9.0（当前 0.1.1）");
    await expect(page.locator("#btnDownload")).toBeHidden();

    server.failNext({ path: "/api/client/version", mode: "nonjson" });
    await page.locator("#btnUpdate").click();
    await expect(page.locator("#updNote")).toHaveText("暂时检查不了，请稍后再试。");
    server.failNext({ path: "/api/client/version", mode: "drop" });
    await page.locator("#btnUpdate").click();
    await expect(page.locator("#updNote")).toHaveText("暂时检查不了，请稍后再试。");
  });
});

// Records what the page plays instead of playing it.
async function spyOnSound(page) {
  await page.addInitScript(() => {
    const played = (window.__played = { tones: [], audio: [], speech: [], contexts: 0 });
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      constructor(...a) { super(...a); played.contexts++; }
      createOscillator() {
        const osc = super.createOscillator();
        const start = osc.start.bind(osc);
        osc.start = (t) => { played.tones.push([osc.frequency.value, t]); start(t); };
        return osc;
      }
    };
    HTMLMediaElement.prototype.play = function () {
      played.audio.push({ src: this.src, volume: this.volume, rate: this.playbackRate });
      return Promise.resolve();
    };
    window.speechSynthesis.speak = (u) => played.speech.push({ text: u.text, voice: u.voice, lang: u.lang });
    window.speechSynthesis.cancel = () => played.speech.push("cancel");
  });
}
const played = (page) => page.evaluate(() => window.__played);
// One bell's tones as [frequency, offset from its first tone].
const bell = (tones) => tones.map(([f, t]) => [f, Math.round((t - tones[0][1]) * 100) / 100]);

test.describe("previews", () => {
  test("unbound: synthesised tones, the default voice, the device voice", async ({ page, openClient, server }) => {
    await spyOnSound(page);
    await openSettings(openClient, { model: clientModel({ settings: { remind: { volume: 50 } } }) });
    await tab(page, "remind");
    await page.locator("#selKind").selectOption("after");
    await page.locator("#btnBell").click();
    await expect.poll(async () => (await played(page)).tones.length).toBe(3);
    await page.locator("#selKind").selectOption("start");
    await page.locator("#btnBell").click();
    await expect.poll(async () => (await played(page)).tones.length).toBe(5);
    const tones = (await played(page)).tones;
    expect([bell(tones.slice(0, 3)), bell(tones.slice(3))]).toEqual([[[880, 0], [660, 0.3], [520, 0.6]], [[660, 0], [880, 0.22]]]);
    expect((await played(page)).contexts).toBe(1);

    await page.locator("#btnVoice").click();
    await expect.poll(async () => (await played(page)).audio).toEqual([{
      src: server.url + "/api/tts?voice=zh-CN-XiaoxiaoNeural&rate=%2B0%25&text=" + encodeURIComponent("上课，第6节，语文。"),
      volume: 0.95, rate: 1,
    }]);
    expect(server.requests({ path: "/api/day" })).toHaveLength(0);

    await page.locator("#selVoice").selectOption("__device__");
    await page.locator("#btnVoice").click();
    await page.locator("#selKind").selectOption("prepare");
    await page.locator("#btnSay").click();
    await expect.poll(async () => (await played(page)).speech).toEqual([
      "cancel", { text: "上课，第6节，语文", voice: null, lang: "" },
      "cancel", { text: "准备上课，请回到座位并保持安静，做好上课准备。", voice: null, lang: "" },
    ]);
  });

  test("bound: the class's bell file at the kind's rate and the class voice", async ({ page, openClient, server }) => {
    server.seed({ classes: { "e27-3": { remind: { bellSet: "bell-wood", ttsVoice: "zh-CN-YunjianNeural", ttsRate: "-10%" } } } });
    await spyOnSound(page);
    await openSettings(openClient, { storage: { hwBindV2: bindingFor(server, "e27-3") }, model: clientModel({ settings: { remind: { volume: 30 } } }) });
    await tab(page, "remind");
    await page.locator("#selKind").selectOption("end");
    await page.locator("#btnBell").click();
    await expect.poll(async () => (await played(page)).audio.length).toBe(1);
    const [wood] = (await played(page)).audio;
    expect(wood.src).toMatch(/\/app\/assets\/bells\/wood\.wav$/);
    expect(wood.rate).toBe(0.85);
    expect(wood.volume).toBeCloseTo(0.3);
    const day = server.requests({ path: "/api/day", method: "GET" });
    expect(day[0].headers["x-class-code"]).toBe("246810");
    expect(day[0].query.class).toBe("e27-3");

    await page.locator("#btnSay").click();
    await expect.poll(async () => (await played(page)).audio.length).toBe(2);
    expect((await played(page)).audio[1].src).toBe(server.url + "/api/tts?voice=zh-CN-YunjianNeural&rate=-10%25&text=" +
      encodeURIComponent("本节课间长 10 分钟"));
  });

  test("a failing preview says so", async ({ page, openClient }) => {
    await page.addInitScript(() => {
      HTMLMediaElement.prototype.play = () => Promise.reject(new DOMException("no", "NotSupportedError"));
    });
    await openSettings(openClient);
    await tab(page, "remind");
    await page.locator("#selVoice").selectOption("zh-CN-XiaoyiNeural");
    await page.locator("#btnVoice").click();
    await expect(page.locator("#toast")).toHaveText("试听失败：NotSupportedError");
  });
});
