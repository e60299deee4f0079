// The settings page's widget layout editor: whole layouts built from the last
// known one, sent through the widget_layout action (a model of the client).
import fs from "node:fs";
import path from "node:path";
import { test, expect } from "./harness/fixtures.mjs";
import { REPO } from "../fake-server/server.mjs";
import { clientModel } from "./harness/client-model.mjs";

async function openEditor(page, openClient, settings = {}) {
  const model = clientModel({ settings });
  const shell = await openClient("settings.html#tab=widget", { label: "settings", answers: model.answers });
  await shell.waitForCall("client_state");
  await expect(page.locator("#selDock")).toHaveValue(String(settings.widget_dock ?? 1));
  return { shell, model };
}
const sent = (shell) => shell.calls("client_action").filter((c) => c.args.action === "widget_layout").map((c) => c.args.value);
const ticked = (page) => page.locator("#compList input[data-comp]:checked").evaluateAll((xs) => xs.map((x) => x.dataset.comp));
const comp = (page, name) => page.locator("#compList .comp").filter({ has: page.locator(`input[data-comp=${name}]`) });
const types = (layout, row = 0) => layout.rows[row].components.map((c) => c.type);

test("no saved layout: the default thin bar, and the first change sends a whole v2 layout", async ({ page, openClient }) => {
  const { shell, model } = await openEditor(page, openClient);
  await expect(page.locator("#compBox")).toBeHidden();
  await expect(page.locator("#selRow option")).toHaveCount(0);
  await page.locator("#btnComp").click();
  await expect(page.locator("#compBox")).toBeVisible();
  await expect(page.locator("#editorHead")).toBeVisible();
  await expect(page.locator("#lookBox")).toBeVisible();
  expect(await ticked(page)).toEqual(["clock", "lesson", "next", "countdown"]);
  await expect(page.locator("#editorSum")).toHaveText("当前：1 行 · 4 个组件 · 约 40px 高");
  await expect(page.locator("#selRow option")).toHaveText(["第 1 行（4 个组件）"]);
  // What the settings probe counts: the checkboxes, choices, number and date fields of the list.
  const counts = await page.locator("#compList").evaluate((l) => ({
    toggles: l.querySelectorAll("input[type=checkbox]").length, selects: l.querySelectorAll("select").length,
    nums: l.querySelectorAll("input[type=number]").length, dates: l.querySelectorAll("input[type=date]").length,
  }));
  expect(counts).toEqual({ toggles: 13, selects: 1, nums: 0, dates: 0 });
  expect(await page.evaluate(() => document.body.innerText.includes("function renderComps"))).toBe(false);
  expect(sent(shell)).toEqual([]);

  await comp(page, "weather").locator("input[data-comp]").check();
  await expect.poll(() => sent(shell).length).toBe(1);
  const [first] = sent(shell);
  expect(first.v).toBe(2);
  expect(first.scale).toBe(1);
  expect(first.rows).toHaveLength(1);
  expect(first.rows[0]).toMatchObject({ align: "center", height: 40, radius: 20, bgOpacity: 0.45, opacity: 1, gap: 12 });
  expect(types(first)).toEqual(["clock", "sep", "lesson", "sep", "countdown", "sep", "next", "weather"]);
  expect(first.rows[0].components[0].settings).toEqual({ showSeconds: true, flash: true });
  expect(model.settings.widget_layout).toEqual(first);
  await expect(page.locator("#editorSum")).toHaveText("当前：1 行 · 5 个组件 · 约 40px 高（组件多会让条变宽）");
  await expect(comp(page, "weather").locator(".compset input[type=checkbox]")).toHaveCount(2);

  // Unticking removes the component and leaves the separators.
  await comp(page, "lesson").locator("input[data-comp]").uncheck();
  await expect.poll(() => sent(shell).length).toBe(2);
  expect(types(sent(shell)[1])).toEqual(["clock", "sep", "sep", "countdown", "sep", "next", "weather"]);

  await page.locator("#btnComp").click();
  await expect(page.locator("#compBox")).toBeHidden();
  await expect(page.locator("#editorHead")).toBeHidden();
  await expect(page.locator("#lookBox")).toBeHidden();
});

test("an older layout is replaced by the default plus the change; settings are sent unclamped", async ({ page, openClient }) => {
  const { shell } = await openEditor(page, openClient, { widget_layout: { v: 1, rows: [{ components: [{ type: "date" }] }] } });
  await page.locator("#btnComp").click();
  expect(await ticked(page)).toEqual(["clock", "lesson", "next", "countdown"]);
  await comp(page, "schedule").locator("input[data-comp]").check();
  const max = comp(page, "schedule").getByLabel("最多显示节数");
  await expect(max).toHaveValue("6");
  await max.fill("40");
  await max.press("Tab");
  await comp(page, "schedule").getByLabel("显示范围").selectOption("all");
  await comp(page, "schedule").getByLabel("单字科目（语 数 英）").uncheck();
  await expect.poll(() => sent(shell).length).toBe(4);
  const last = sent(shell)[3];
  expect(last.v).toBe(2);
  expect(types(last)).toEqual(["clock", "sep", "lesson", "sep", "countdown", "sep", "next", "schedule"]);
  expect(last.rows[0].components.at(-1).settings).toMatchObject({ max: 40, range: "all", short: false, onlySubject: true });

  await max.fill("");
  await max.press("Tab");
  await expect.poll(() => sent(shell).length).toBe(5);
  expect(sent(shell)[4].rows[0].components.at(-1).settings.max).toBe(0);
});

test("rows: add, choose, delete; the only row cannot go", async ({ page, openClient }) => {
  const { shell } = await openEditor(page, openClient);
  const dialogs = [];
  page.on("dialog", (d) => { dialogs.push(d.message()); d.accept(); });

  await page.locator("#btnDelRow").click();
  await expect.poll(() => dialogs).toEqual(["至少保留一行"]);
  expect(sent(shell)).toEqual([]);

  // Add works with the editor closed and fills the row selector.
  await page.locator("#btnAddRow").click();
  await expect.poll(() => sent(shell).length).toBe(1);
  expect(sent(shell)[0].rows[1]).toEqual({ align: "center", height: 40, radius: 20, bgOpacity: 0.45, opacity: 1, gap: 12,
    components: [{ type: "clock", settings: { showSeconds: true } }] });
  await expect(page.locator("#selRow option")).toHaveText(["第 1 行（4 个组件）", "第 2 行（1 个组件）"]);
  await expect(page.locator("#selRow")).toHaveValue("1");

  await page.locator("#btnComp").click();
  expect(await ticked(page)).toEqual(["clock"]);
  await page.locator("#selRow").selectOption("0");
  expect(await ticked(page)).toEqual(["clock", "lesson", "next", "countdown"]);
  await page.locator("#selRow").selectOption("1");
  await comp(page, "text").locator("input[data-comp]").check();
  await comp(page, "text").getByLabel("文本内容").fill("静以修身");
  await comp(page, "text").getByLabel("文本内容").press("Tab");
  await expect.poll(() => sent(shell).length).toBe(3);
  expect(sent(shell)[2].rows[1].components).toEqual([{ type: "clock", settings: { showSeconds: true } }, { type: "text", settings: { text: "静以修身" } }]);
  expect(types(sent(shell)[2], 0)).toHaveLength(7);

  // Deleting the second row makes the first the edited one.
  await page.locator("#btnDelRow").click();
  await expect.poll(() => sent(shell).length).toBe(4);
  expect(sent(shell)[3].rows).toHaveLength(1);
  await expect(page.locator("#selRow option")).toHaveText(["第 1 行（4 个组件）"]);
  expect(await ticked(page)).toEqual(["clock", "lesson", "next", "countdown"]);
  await expect(page.locator("#editorSum")).toHaveText("当前：1 行 · 4 个组件 · 约 40px 高");
});

test("look sliders: two quick changes both arrive; unknown fields survive every edit", async ({ page, openClient }) => {
  const saved = {
    v: 2, scale: 1.25, theme: "glass",
    rows: [
      { height: 48, bgColor: "#1a2b3c", islandSeparated: true, fontSize: { clock: 22 }, components: [{ type: "clock", settings: { showSeconds: false, flash: true } }] },
      { height: 36, components: [{ type: "weather", settings: { showTemp: true } }] },
    ],
  };
  const { shell } = await openEditor(page, openClient, { widget_layout: saved });
  await page.locator("#btnComp").click();
  await expect(page.locator("#editorSum")).toHaveText("当前：2 行 · 1 个组件 · 约 48px 高");
  await expect(comp(page, "clock").getByLabel("显示秒")).not.toBeChecked();
  const val = (f) => page.locator(`#lookGrid input[data-look=${f}] + .val`);
  await expect(val("height")).toHaveText("48px");
  await expect(val("radius")).toHaveText("20px"); // missing: shown as 20
  await expect(val("gap")).toHaveText("1px");
  await expect(val("scale")).toHaveText("1.25×");

  // Two releases in one go: the second builds on the layout the first stored in the page.
  await page.evaluate(() => {
    const set = (f, v) => {
      const s = document.querySelector(`#lookGrid input[data-look=${f}]`);
      s.value = String(v);
      s.dispatchEvent(new Event("input"));
      s.dispatchEvent(new Event("change"));
    };
    set("height", 60);
    set("radius", 8);
  });
  await expect.poll(() => sent(shell).length).toBe(2);
  const both = sent(shell)[1];
  expect(both.rows[0]).toMatchObject({ height: 60, radius: 8, bgColor: "#1a2b3c", islandSeparated: true, fontSize: { clock: 22 } });
  expect(both.theme).toBe("glass");
  expect(both.rows[1]).toEqual(saved.rows[1]);
  await expect(val("height")).toHaveText("60px");
  await expect(page.locator("#editorSum")).toHaveText("当前：2 行 · 1 个组件 · 约 60px 高");

  await page.locator("#lookGrid input[data-look=scale]").fill("1.5");
  await expect.poll(() => sent(shell).length).toBe(3);
  expect(sent(shell)[2]).toMatchObject({ scale: 1.5, theme: "glass" });
  expect(sent(shell)[2].rows[0]).toMatchObject({ height: 60, radius: 8, bgColor: "#1a2b3c" });

  // The reset sends the editor's default.
  await page.locator("#btnDefault").click();
  await expect.poll(() => sent(shell).length).toBe(4);
  expect(sent(shell)[3].rows).toHaveLength(1);
  expect(types(sent(shell)[3])).toEqual(["clock", "sep", "lesson", "sep", "countdown", "sep", "next"]);
  expect(await ticked(page)).toEqual(["clock", "lesson", "next", "countdown"]);
});

test("a refused layout shows the error", async ({ page, openClient }) => {
  const { model } = await openEditor(page, openClient);
  model.fail("widget_layout", "布局太大");
  await page.locator("#btnComp").click();
  await comp(page, "date").locator("input[data-comp]").check();
  await expect(page.locator("#toast")).toHaveText("布局太大");
});

test("the settings probe reads this page: it opens the editor and counts its list", async ({ page, openClient }) => {
  const probe = fs.readFileSync(path.join(REPO, "src/diagnostics/probes/settings-probe.js"), "utf8");
  const model = clientModel({ settings: { widget_dock: 3, widget_anim: 0 } });
  const shell = await openClient("settings.html", { label: "settings", answers: model.answers });
  await expect(page.locator("#selDock")).toHaveValue("3");
  await page.evaluate(probe);
  const call = await shell.waitForCall("probe_report");
  expect(call.args.data).toBe('设置页现场：{"toggles":13,"checked":7,"selects":1,"nums":0,"dates":0,"stray":false,' +
    '"editorOpen":true,"dock":"3","anim":"0"}');
  await expect(page.locator("#compBox")).not.toHaveAttribute("hidden");
});
