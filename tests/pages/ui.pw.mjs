// Select enhancer and theme switch.
import { test, expect } from "./harness/fixtures.mjs";

const fill = (page, id, labels) =>
  page.evaluate(([id, labels]) => {
    const s = document.getElementById(id);
    for (const [i, t] of labels.entries()) s.add(new Option(t, `v${i}`));
  }, [id, labels]);

const nums = (n) => Array.from({ length: n }, (_, i) => `${i + 1}班`);

test("4, 5 and 31 options become segment, chip grid and drop-down, and follow values set from code", async ({ page, openClient }) => {
  await openClient("app/t-modules.html");
  await fill(page, "sel4", ["完整", "紧凑", "隐藏", "自动"]);
  await fill(page, "sel5", ["语文", "数学", "英语", "物理", "化学"]);
  await fill(page, "sel31", nums(31));
  const kinds = await page.evaluate(() => ["sel4", "sel5", "sel31"].map((id) => UI.enhanceSelect(document.getElementById(id)).className));
  expect(kinds).toEqual(["uiseg", "uichipwrap", "uidrop"]);
  expect(await page.evaluate(() => UI.enhanceSelect(document.getElementById("sel4")))).toBeNull();
  await expect(page.locator("#sel4 ~ .uiseg")).toHaveCount(1);

  // Segment: value from code moves the mark and the thumb.
  const seg = page.locator(".uiseg");
  await expect(seg.locator(".uiseg-thumb")).toHaveClass(/ready/);
  await page.evaluate(() => { document.getElementById("sel4").value = "v2"; });
  await expect(seg.locator(".uiseg-btn.on")).toHaveText("隐藏");
  await expect.poll(async () => {
    // The thumb sits 3 px in and slides onto the chosen button.
    const [t, b] = await Promise.all([seg.locator(".uiseg-thumb"), seg.locator(".uiseg-btn.on")].map((l) => l.boundingBox()));
    return Math.abs(t.x - b.x) < 1 && Math.abs(t.width - b.width) < 1;
  }).toBe(true);

  // Chip grid: a click sets the select and fires one bubbling change.
  await page.evaluate(() => {
    window.__changes = [];
    document.body.addEventListener("change", (e) => window.__changes.push([e.target.id, e.target.value]));
  });
  await page.locator(".uichip", { hasText: "英语" }).click();
  expect(await page.evaluate(() => window.__changes)).toEqual([["sel5", "v2"]]);
  await expect(page.locator(".uichip.on")).toHaveText("英语");

  // Drop-down: label follows code, menu lists every option, a choice closes it, outside clicks close it.
  const drop = page.locator(".uidrop");
  await page.evaluate(() => { document.getElementById("sel31").value = "v29"; });
  await expect(drop.locator(".uidrop-btn")).toContainText("30班");
  await drop.locator(".uidrop-btn").click();
  const menu = page.locator(".uidrop-menu");
  await expect(menu).toHaveClass(/show/);
  await expect(menu.locator(".uidrop-item")).toHaveCount(31);
  await expect(menu.locator(".uidrop-item.on")).toHaveText("30班");
  const [btnBox, menuBox] = await Promise.all([drop.locator(".uidrop-btn").boundingBox(), menu.boundingBox()]);
  expect(Math.round(menuBox.y - (btnBox.y + btnBox.height))).toBe(6);
  expect(Math.round(menuBox.x)).toBe(Math.round(btnBox.x));
  await menu.locator(".uidrop-item").getByText("7班", { exact: true }).click();
  await expect(menu).not.toHaveClass(/show/);
  expect(await page.evaluate(() => document.getElementById("sel31").value)).toBe("v6");
  await drop.locator(".uidrop-btn").click();
  await page.mouse.click(5, 700);
  await expect(menu).not.toHaveClass(/show/);
});

test("the control type follows the option count; number labels get the even grid", async ({ page, openClient }) => {
  await openClient("app/t-modules.html");
  await fill(page, "sel4", ["一", "二", "三", "四"]);
  await page.evaluate(() => UI.enhanceSelect(document.getElementById("sel4")));
  await fill(page, "sel4", ["五"]);
  await expect(page.locator(".uibox .uichipwrap")).toHaveCount(1);
  await expect(page.locator(".uibox .uiseg")).toHaveCount(0);
  await fill(page, "sel5", nums(30));
  await page.evaluate(() => UI.enhanceSelect(document.getElementById("sel5")));
  await expect(page.locator("#sel5 ~ .uigrid .uichip")).toHaveCount(30);
  await page.evaluate(() => document.getElementById("sel5").add(new Option("31班", "x")));
  await expect(page.locator("#sel5 ~ .uidrop")).toHaveCount(1);
  await expect(page.locator(".uidrop-menu")).toHaveCount(1);
  await page.evaluate(() => document.getElementById("sel5").remove(0));
  await expect(page.locator("#sel5 ~ .uigrid")).toHaveCount(1);
  await expect(page.locator(".uidrop-menu")).toHaveCount(0);
});

for (const mode of ["client", "browser"]) {
  test(`${mode} mode: the theme toggle stores hwTheme and a reload keeps it`, async ({ page, openClient, openBrowser }) => {
    await page.clock.install();
    if (mode === "client") await openClient("app/t-modules.html");
    else await openBrowser("t-modules.html");
    const theme = () => page.evaluate(() => [
      document.documentElement.dataset.theme, localStorage.getItem("hwTheme"),
      document.querySelector('meta[name="theme-color"]').content,
    ]);
    await page.evaluate(() => UI.bindTheme(document.getElementById("btnTheme")));
    expect(await theme()).toEqual(["light", null, "#f2f2f7"]);
    await page.clock.pauseAt(Date.now() + 60_000);
    await page.click("#btnTheme");
    expect(await theme()).toEqual(["dark", "dark", "#000000"]);
    // Not a display page: the plain transition class, gone after 520 ms.
    const animating = () => page.evaluate(() => document.documentElement.classList.contains("theme-anim"));
    expect(await animating()).toBe(true);
    await page.clock.runFor(519);
    expect(await animating()).toBe(true);
    await page.clock.runFor(1);
    expect(await animating()).toBe(false);
    await page.reload();
    await page.evaluate(() => UI.bindTheme(document.getElementById("btnTheme")));
    expect(await theme()).toEqual(["dark", "dark", "#000000"]);
    await page.click("#btnTheme");
    expect(await theme()).toEqual(["light", "light", "#f2f2f7"]);
  });
}
