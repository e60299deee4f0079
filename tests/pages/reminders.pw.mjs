// Board reminders with a paused page clock: pre-class bar, cards, bells,
// speech, notifications, the demonstration and clearing.
import { test, expect } from "./harness/fixtures.mjs";
import { at, seedClass, openBoard, played, repliesRead } from "./board-helpers.mjs";

const notes = (shell) => shell.calls("notify").map((c) => c.args);
// Runs the page clock up to an instant of the test day.
const runTo = async (page, t) => page.clock.runFor(t - (await page.evaluate(() => Date.now())));
// The timetable has arrived once the info band shows; the reminder settings
// come with the day's reply, which may land later.
const loaded = async (page) => {
  await expect(page.locator("#island")).toBeVisible();
  await repliesRead(page);
};

test("prepare: bar counts from 2 分 00 秒, notifies, and the sound owner rings the recorded bell", async ({ page, server, openClient }) => {
  seedClass(server, { remind: { sound: true, bellSet: "bell-brass" } });
  const shell = await openBoard(page, server, openClient, { time: at(7, 57, 59, 500) });
  await loaded(page);
  await page.clock.runFor(1000);
  await expect(page.locator("#prebar .pb-num")).toHaveText("2 分 00 秒");
  await expect(page.locator("#prebar .pb-subj")).toHaveText("语文");
  await expect(page.locator("#prebar .pb-teacher")).toHaveText("王老师");
  await expect(page.locator("#prebar .pb-time")).toHaveText("08:00–08:40");
  await expect.poll(() => notes(shell)).toEqual([{ title: "预备铃 · 08:00", body: "第1节 · 语文（王老师），距上课还有 2 分钟" }]);
  expect((await played(page)).map((p) => [p.src.replace(/^.*\/app\//, ""), p.rate])).toEqual([["assets/bells/brass.wav", 1.12]]);
  await page.clock.runFor(61_000);
  await expect(page.locator("#prebar .pb-num")).toHaveText("59 秒");
  await expect(page.locator("#remindbox")).toBeHidden();
});

test("start, end and after cards at their times, each notified once", async ({ page, server, openClient }) => {
  // Over two hours of the page's one-second tick run through: slow on a busy machine.
  test.slow();
  seedClass(server, { remind: { afterText: "今天到此结束" } });
  const shell = await openBoard(page, server, openClient, { time: at(7, 59, 59, 500) });
  await loaded(page);
  await page.clock.runFor(1000);
  await expect(page.locator(".rmcard.start .rmkind")).toHaveText("上课");
  await expect(page.locator(".rmcard .rmsub")).toHaveText("第1节 · 语文");
  await page.clock.runFor(4300);
  await expect(page.locator("#remindbox")).toBeHidden();

  await runTo(page, at(8, 40, 0, 500));
  await expect(page.locator(".rmcard.end .rmsub")).toHaveText("本节课间长 10 分钟");
  await expect(page.locator(".rmcard.end .rmnext")).toHaveText("下一节 08:50 数学");

  await runTo(page, at(10, 20, 0, 500));
  await expect(page.locator(".rmcard.end")).toBeVisible();
  await page.clock.runFor(1000);
  await expect(page.locator(".rmcard.after .rmsub")).toHaveText("今天到此结束");
  await expect(page.locator(".rmcard.after .rmnext")).toHaveText("下一个上课日 · 周二 · 暂无课表");
  await expect.poll(() => notes(shell).at(-1)).toEqual({ title: "放学 · 10:20", body: "今天到此结束 下一个上课日 周二 暂无课表" });
  const titles = notes(shell).map((n) => n.title);
  expect(titles.filter((t) => t.startsWith("上课"))).toEqual(["上课 · 08:00", "上课 · 08:50", "上课 · 09:40"]);
  expect(titles).toContain("下课 · 08:00");
});

for (const [opened, fires] of [[at(8, 0, 30), true], [at(8, 2, 0), false]]) {
  test(`a page opened at ${new Date(opened).toTimeString().slice(0, 8)} ${fires ? "still fires" : "does not fire"} the start card`, async ({ page, server, openClient }) => {
    seedClass(server);
    await openBoard(page, server, openClient, { time: opened });
    await loaded(page);
    await page.clock.runFor(1000);
    await expect(page.locator(".rmcard.start")).toHaveCount(fires ? 1 : 0);
  });
}

test("speech: online voice through /api/tts with its query; device voice; no sound outside the owner", async ({ page, server, openClient }) => {
  seedClass(server, { remind: { voice: true, sound: true, ttsRate: "+10%" } });
  const shell = await openBoard(page, server, openClient, { time: at(7, 59, 59, 500), globals: { __TTS_VOICE__: "zh-CN-YunxiNeural" } });
  await loaded(page);
  await page.clock.runFor(1000);
  await expect.poll(() => server.requests({ path: "/api/tts" }).length).toBe(1);
  const q = server.requests({ path: "/api/tts" })[0].query;
  expect(q).toEqual({ voice: "zh-CN-YunxiNeural", rate: "+10%", text: "上课" });
  // Page-API calls reach the test on a channel of their own, not in order with the page's requests.
  await expect.poll(() => shell.calls("probe_report").map((c) => c.args.data)).toContain("播报：上课");
  expect(await page.evaluate(() => [window.__EFFECTIVE_TTS__, window.__tones])).toEqual(["zh-CN-YunxiNeural", 2]);

  await shell.emit("client://tts", "__device__");
  await shell.emit("client://test-voice", null);
  const spoken = await page.evaluate(() => window.__spoken);
  expect(spoken).toEqual([{ text: "准备上课，请回到座位并保持安静，做好上课准备。下节课是：数学。", lang: "zh-CN", volume: expect.closeTo(0.9, 5) }]);
  expect(await page.evaluate(() => window.__EFFECTIVE_TTS__)).toBe("");
});

test("a window that is not the sound owner shows and notifies but never sounds", async ({ page, server, openClient }) => {
  seedClass(server, { remind: { voice: true, sound: true, bellSet: "bell-wood" } });
  const shell = await openBoard(page, server, openClient, { time: at(7, 59, 59, 500), globals: { __SOUND_OWNER__: false } });
  await loaded(page);
  await page.clock.runFor(1000);
  await expect(page.locator(".rmcard.start")).toBeVisible();
  await expect.poll(() => notes(shell).length).toBe(1);
  expect(await played(page)).toEqual([]);
  expect(await page.evaluate(() => window.__tones)).toBe(0);
  expect(server.requests({ path: "/api/tts" })).toEqual([]);
  expect(shell.calls("probe_report").map((c) => c.args.data)).toEqual(["语音就绪：出声窗口=false"]);
});

test("demonstration: four steps 6 s apart, a second trigger ignored", async ({ page, server, openClient }) => {
  seedClass(server);
  const lines = [];
  page.on("console", (m) => { if (m.text().startsWith("[提醒测试]")) lines.push(m.text()); });
  const shell = await openBoard(page, server, openClient, { time: at(11, 0) });
  await loaded(page);
  await shell.emit("client://remind-flow-test", null);
  await shell.emit("client://remind-flow-test", null);
  await page.clock.runFor(10);
  await expect(page.locator("#prebar .pb-num")).toHaveText("45 秒");
  expect(lines).toHaveLength(2);
  await page.clock.runFor(5980);
  expect(lines).toHaveLength(2);
  await page.clock.runFor(20);
  await expect(page.locator(".rmcard.start")).toBeVisible();
  await expect(page.locator("#prebar")).toBeHidden();
  await page.clock.runFor(6000);
  await expect(page.locator(".rmcard.end")).toBeVisible();
  await page.clock.runFor(6000);
  await expect(page.locator(".rmcard.after .rmtime")).toHaveText("09:40–10:20");
  expect(lines.slice(1)).toEqual([1, 2, 3, 4].map((n) => `[提醒测试] 第 ${n}/4 步已执行`));
  expect(notes(shell).map((n) => n.title)).toEqual(["预备铃 · 08:00", "上课 · 08:00", "下课 · 08:00", "放学 · 10:20"]);
});

test("clearing hides the card and does not let an open window fire again", async ({ page, server, openClient }) => {
  seedClass(server);
  const shell = await openBoard(page, server, openClient, { time: at(7, 59, 59, 500) });
  await loaded(page);
  await page.clock.runFor(1000);
  await expect(page.locator(".rmcard.start")).toBeVisible();
  await shell.emit("client://clear-reminders", null);
  await expect(page.locator("#remindbox")).toBeHidden();
  await page.clock.runFor(3000);
  await expect(page.locator("#remindbox")).toBeHidden();
  expect(notes(shell)).toHaveLength(1);
});

test("remindtest=1 runs the demonstration in a plain browser, without notifications", async ({ page, server, openBrowser }) => {
  seedClass(server);
  await openBoard(page, server, openBrowser, { time: at(11, 0), path: "index.html?remindtest=1" });
  await loaded(page);
  await page.clock.runFor(1300);
  await expect(page.locator("#prebar .pb-num")).toHaveText("45 秒");
  await page.clock.runFor(6000);
  await expect(page.locator(".rmcard.start")).toBeVisible();
  expect(await played(page)).toEqual([]);
});
