// The board's date bar and title bar: following today across midnight with
// the device and server clocks apart, the date label, the top bar's drag and
// double click.
import { test, expect } from "./harness/fixtures.mjs";
import { at, seedClass, openBoard, repliesRead } from "./board-helpers.mjs";

const next = (h, m, s = 0) => new Date(2026, 8, 22, h, m, s).getTime();
const dayAsked = (server, date) => server.requests({ path: "/api/day" }).filter((r) => r.query.date === date);

test.describe("following today", () => {
  test("device 90 s ahead: back to the server's day at the device's midnight, on at the server's", async ({ page, server, openClient }) => {
    seedClass(server);
    await openBoard(page, server, openClient, { time: at(23, 59, 30) });
    server.setClock({ now: at(23, 58) });
    await expect(page.locator("#dtitle")).toHaveText("9月21日 星期一");

    // Device midnight: a look at the new day, whose reply still names the server's old one.
    server.setClock({ now: at(23, 59) });
    await page.clock.runFor(60_000);
    await expect.poll(() => dayAsked(server, "2026-09-22").length).toBeGreaterThan(0);
    await expect(page.locator("#dtitle")).toHaveText("9月21日 星期一");
    await expect(page.locator("#btoday")).toHaveClass(/\bon\b/);

    // The server's midnight: the next refresh brings its new day.
    server.setClock({ now: next(0, 0, 30) });
    await page.clock.runFor(30_000);
    await expect(page.locator("#dtitle")).toHaveText("9月22日 星期二");
    await expect(page.locator("#btoday")).toHaveClass(/\bon\b/);
    await page.clock.runFor(60_000);
    await repliesRead(page);
    await expect(page.locator("#dtitle")).toHaveText("9月22日 星期二");
  });

  test("device 90 s behind: the server's new day at once, and still followed after the device's midnight", async ({ page, server, openClient }) => {
    seedClass(server);
    await openBoard(page, server, openClient, { time: at(23, 57, 30) });
    server.setClock({ now: at(23, 59) });
    await expect(page.locator("#dtitle")).toHaveText("9月21日 星期一");

    server.setClock({ now: next(0, 0, 30) });
    await page.clock.runFor(30_000);
    await expect(page.locator("#dtitle")).toHaveText("9月22日 星期二");
    await expect(page.locator("#btoday")).toHaveClass(/\bon\b/);

    // The device's own midnight changes nothing; a later change of the server's day is followed.
    await page.clock.runFor(150_000);
    await repliesRead(page);
    await expect(page.locator("#dtitle")).toHaveText("9月22日 星期二");
    server.setClock({ focus: "2026-09-23" });
    await page.clock.runFor(30_000);
    await expect(page.locator("#dtitle")).toHaveText("9月23日 星期三");
    await expect(page.locator("#btoday")).toHaveClass(/\bon\b/);
  });

  test("a focus other than the device's date all day: held without bouncing, followed when it moves; ‹ stops, 今天 resumes", async ({ page, server, openClient }) => {
    seedClass(server);
    server.setClock({ now: next(10, 0), focus: "2026-09-21" });
    await openBoard(page, server, openClient, { time: next(10, 0) });
    server.setClock({ now: next(10, 0), focus: "2026-09-21" });
    await expect(page.locator("#dtitle")).toHaveText("9月21日 星期一");
    // Two minutes of polls, each waited for: a busy machine may still be
    // answering one when the next tick comes.
    for (let i = 0; i < 4; i++) {
      const asked = dayAsked(server, "2026-09-21").length;
      await page.clock.runFor(30_000);
      await expect.poll(() => dayAsked(server, "2026-09-21").length).toBeGreaterThan(asked);
      await expect(page.locator("#dtitle")).toHaveText("9月21日 星期一");
    }
    expect(dayAsked(server, "2026-09-22").length).toBeLessThanOrEqual(1);
    await expect(page.locator("#btoday")).toHaveClass(/\bon\b/);

    server.setClock({ focus: "" });
    await page.clock.runFor(30_000);
    await expect(page.locator("#dtitle")).toHaveText("9月22日 星期二");

    await page.locator("#bprev").click();
    await expect(page.locator("#dtitle")).toHaveText("9月21日 星期一");
    await expect(page.locator("#btoday")).not.toHaveClass(/\bon\b/);
    server.setClock({ focus: "2026-09-23" });
    const before = dayAsked(server, "2026-09-21").length;
    await page.clock.runFor(30_000);
    await expect.poll(() => dayAsked(server, "2026-09-21").length).toBeGreaterThan(before);
    await expect(page.locator("#dtitle")).toHaveText("9月21日 星期一");

    await page.locator("#btoday").click();
    await expect(page.locator("#dtitle")).toHaveText("9月23日 星期三");
    await expect(page.locator("#btoday")).toHaveClass(/\bon\b/);
  });

  test("a copy of today from memory does not take back the focus a fresh reply moved on", async ({ page, server, openClient }) => {
    seedClass(server);
    await openBoard(page, server, openClient, { time: at(8, 10) });
    // A title shows before its day's reply; each reply is read before the
    // next step, so the old focus is in before the server's moves on, and the
    // new one before 今天.
    await expect(page.locator("#dtitle")).toHaveText("9月21日 星期一");
    await repliesRead(page);
    server.setClock({ focus: "2026-09-22" });
    await page.locator("#bnext").click();
    await expect(page.locator("#dtitle")).toHaveText("9月22日 星期二");
    await repliesRead(page);
    await expect(page.locator("#btoday")).not.toHaveClass(/\bon\b/);
    // 今天 finds the day in memory, with the focus of its own time (the 21st).
    const asked = dayAsked(server, "2026-09-21").length;
    await page.locator("#btoday").click();
    await expect(page.locator("#btoday")).toHaveClass(/\bon\b/);
    await expect(page.locator("#dtitle")).toHaveText("9月22日 星期二");
    expect(dayAsked(server, "2026-09-21")).toHaveLength(asked);
  });
});

test("a click anywhere on the date label opens the date picker", async ({ page, server, openClient }) => {
  await page.addInitScript(() => {
    window.__pickers = 0;
    HTMLInputElement.prototype.showPicker = function () { window.__pickers++; };
  });
  seedClass(server);
  await openBoard(page, server, openClient, { time: at(8, 10) });
  const label = page.locator("#ddateL");
  await expect(label).toHaveText("9月21日");
  const box = await label.boundingBox();
  for (const [i, x] of [6, box.width / 2, box.width - 6].entries()) {
    await page.mouse.click(box.x + x, box.y + box.height / 2);
    await expect.poll(() => page.evaluate(() => window.__pickers), `click at ${x}`).toBe(i + 1);
  }
});

test.describe("top bar", () => {
  const calls = (shell, op) => shell.calls(`plugin:window|${op}`).length;

  test("a double click toggles maximize and repaints; a press drags only once the pointer moves", async ({ page, server, openClient }) => {
    seedClass(server);
    const shell = await openBoard(page, server, openClient, { time: at(8, 10) });
    await expect(page.locator("#winctl")).toBeVisible();
    const text = await page.locator(".brandtext").boundingBox();
    const bar = await page.locator(".topbar").boundingBox();
    // Empty parts: the brand's text and the bar's own padding.
    for (const [x, y] of [[text.x + text.width / 2, text.y + text.height / 2], [bar.x + 3, bar.y + 3]]) {
      shell.clear();
      shell.answer("plugin:window|is_maximized", true);
      await page.mouse.dblclick(x, y);
      await expect.poll(() => calls(shell, "toggle_maximize"), `at ${x},${y}`).toBe(1);
      await expect(page.locator("#winctl")).toHaveClass(/\bmax\b/);
      expect(calls(shell, "start_dragging")).toBe(0);
      shell.answer("plugin:window|is_maximized", false);
      await page.mouse.dblclick(x, y);
      await expect.poll(() => calls(shell, "toggle_maximize")).toBe(2);
      await expect(page.locator("#winctl")).not.toHaveClass(/\bmax\b/);

      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + 2, y + 1);
      expect(calls(shell, "start_dragging")).toBe(0);
      await page.mouse.move(x + 30, y + 10, { steps: 3 });
      await page.mouse.up();
      await expect.poll(() => calls(shell, "start_dragging")).toBe(1);
    }

    // Not from a button, and not from a move after the button is up.
    shell.clear();
    const theme = await page.locator("#btnTheme").boundingBox();
    await page.mouse.move(theme.x + 5, theme.y + 5);
    await page.mouse.down();
    await page.mouse.move(theme.x + 60, theme.y + 30, { steps: 3 });
    await page.mouse.up();
    await page.mouse.click(text.x + 5, text.y + 5);
    await page.mouse.move(text.x + 80, text.y + 20, { steps: 3 });
    // A drag those moves asked for would reach the shell before this call does.
    await page.evaluate(() => window.__TESSLY__.window.isMaximized());
    expect(calls(shell, "start_dragging")).toBe(0);
  });
});
