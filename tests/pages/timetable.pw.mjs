// The standalone timetable page: today's changes, week line, unbound device.
import { test, expect } from "./harness/fixtures.mjs";
import { DAY, at, seedClass, openBoard } from "./board-helpers.mjs";

test("today's column shows swapped and cancelled lessons; week line; current row", async ({ page, server, openClient }) => {
  seedClass(server, { schedule: { overrides: { [DAY]: { 第2节: { s: "物理", t: "刘老师" }, 第3节: null } } } });
  await openBoard(page, server, openClient, { time: at(8, 55), path: "app/timetable.html", spy: false });
  await expect(page.locator("#clazz")).toHaveText("东校区 · 高二（3）班");
  await expect(page.locator("#ttweek")).toHaveText("第 39 周 · 单周");
  await expect(page.locator("#tttoday")).toHaveText("9 月 21 日 周一");
  await expect(page.locator("#ttsub")).toHaveText("今天有 2 处临时换课");
  await expect(page.locator("thead th")).toHaveText(["节次", "周一", "周三"]);
  const today = page.locator("tbody td.kbtoday");
  await expect(today).toHaveText(["语文王老师", "", "物理调刘老师", "停上"]);
  await expect(page.locator("tbody tr").nth(2).locator("td").nth(1)).toHaveText("");
  await expect(page.locator("tr.kbnow-row td.kbnow")).toHaveText("物理调刘老师");
  expect(server.requests({ path: "/api/day" })[0].headers["x-class-code"]).toBe("246810");
});

test("unbound device: the message and a working way back", async ({ page, server, openBrowser }) => {
  await openBrowser("timetable.html");
  await expect(page.locator("#clazz")).toHaveText("未绑定班级");
  await expect(page.locator("#ttsub")).toHaveText("这台设备还没有绑定班级：请先在大屏上绑定，或回到大屏页面。");
  await page.locator("#ttback").click();
  await expect(page).toHaveURL(`${server.url}/index.html`);
});
