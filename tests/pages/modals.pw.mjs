// Modal dialogs and the keyboard: focus moves in when one opens, Tab and
// Shift+Tab never leave it, focus pushed behind it comes back, and closing
// gives the focus back to the control that opened it.
import { test, expect, bindingFor } from "./harness/fixtures.mjs";
import { openBoard, seedClass, at } from "./board-helpers.mjs";

const T0 = new Date(2026, 8, 21, 8, 30).getTime(); // Monday 2026-09-21

const inside = (dialog) => dialog.evaluate((d) => d.contains(document.activeElement));

// Marks the focused element with a stop number (the first visit numbers it).
const stop = (page) => page.evaluate(() => {
  const a = document.activeElement;
  if (!a.dataset.stop) a.dataset.stop = String(document.querySelectorAll("[data-stop]").length);
  return a.dataset.stop;
});

async function expectHeld(page, dialog, behind) {
  await expect.poll(() => inside(dialog)).toBe(true);
  // Tab walks the dialog's controls and comes back to where it started.
  const stops = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press("Tab");
    expect(await inside(dialog)).toBe(true);
    const s = await stop(page);
    if (stops.includes(s)) {
      expect(s).toBe(stops[0]);
      break;
    }
    stops.push(s);
  }
  // The first and last control in document order: Shift+Tab and Tab wrap between them.
  const [first, last] = await page.evaluate((ids) => {
    const els = ids.map((id) => document.querySelector(`[data-stop="${id}"]`));
    els.sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
    return [els[0].dataset.stop, els.at(-1).dataset.stop];
  }, stops);
  await page.evaluate((id) => document.querySelector(`[data-stop="${id}"]`).focus(), first);
  await page.keyboard.press("Shift+Tab");
  expect(await stop(page)).toBe(last);
  await page.keyboard.press("Tab");
  expect(await stop(page)).toBe(first);
  // Focus a script or a click puts behind the mask goes back in.
  if (behind) {
    await behind.evaluate((e) => e.focus());
    expect(await inside(dialog)).toBe(true);
  }
}

// Opens the homework editor of a bound board with the gate passed.
async function openEditor(page, server, openClient) {
  server.setClock({ now: T0 });
  server.seed({ classes: { "e27-3": { reps: [{ id: 1, role: "语文老师", name: "王芳", active: true, uses: 0 }, { id: 2, role: "数学课代表", name: "李华", active: true, uses: 0 }] } } });
  await page.clock.install({ time: T0 });
  await page.addInitScript(() => { try { sessionStorage.setItem("hwEditOk:e27-3", "1"); } catch (e) { /* seed page */ } });
  await openClient("app/admin.html", { storage: { hwBindV2: bindingFor(server, "e27-3") } });
  await expect(page.locator("#panel")).not.toHaveClass(/loading/);
}

// A free entry added with the keyboard: its save asks for a signature.
async function addByKeyboard(page) {
  await page.locator("#subChips .subchip", { hasText: "物理" }).click();
  await page.locator(".freeform textarea").fill("甲");
  const add = page.locator(".freeform .addbtn");
  await add.focus();
  await page.keyboard.press("Enter");
  return add;
}
async function signSheetByKeyboard(page) {
  const opener = await addByKeyboard(page);
  const sheet = page.locator(".signsheet");
  await expect(sheet.locator(".signbtn")).toHaveCount(2);
  return { dialog: sheet, opener };
}

// open: opens the dialog (with the keyboard where a control opens it) and
// returns it with its opener; close: closes it as a user would.
const MODALS = [
  {
    name: "first-start binding on the board",
    async open({ page, openClient }) {
      await openClient("app/index.html");
      const dialog = page.locator(".bindbox");
      await expect(dialog.locator(".bopt")).toHaveCount(2);
      return { dialog, behind: page.locator("#btnTheme") };
    },
  },
  {
    name: "切换班级 on the board",
    async open({ page, server, openClient }) {
      seedClass(server);
      await openBoard(page, server, openClient, { time: at(8, 10) });
      const opener = page.locator("#btnRebind");
      await opener.focus();
      await page.keyboard.press("Enter");
      return { dialog: page.locator(".bindbox.bgate"), opener };
    },
    close: (page, dialog) => dialog.getByRole("button", { name: "取消" }).click(),
  },
  {
    name: "the new class's binding dialog after 切换班级 in the editor",
    async open({ page, server, openClient }) {
      await openEditor(page, server, openClient);
      const opener = page.locator("#headActs .btn", { hasText: "切换班级" });
      await opener.focus();
      await page.keyboard.press("Enter");
      await page.keyboard.type("246810");
      await page.keyboard.press("Enter");
      const dialog = page.locator(".bindbox");
      await expect(dialog.locator(".btitle")).toHaveText("绑定班级");
      await expect(dialog.locator(".bopt")).toHaveCount(2);
      return { dialog, opener };
    },
    close: (page, dialog) => dialog.locator(".bclose").click(),
  },
  {
    name: "the signer sheet",
    open: ({ page, server, openClient }) => openEditor(page, server, openClient).then(() => signSheetByKeyboard(page)),
    close: (page, dialog) => dialog.getByRole("button", { name: "取消" }).click(),
  },
  {
    name: "the editor's class-code prompt",
    async open({ page, server, openClient }) {
      await openEditor(page, server, openClient);
      server.seed({ classes: { "e27-3": { code: "975531" } } });
      await addByKeyboard(page);
      const dialog = page.locator(".dialog", { has: page.locator(".dlgtitle", { hasText: "需要最新班级码" }) });
      await expect(dialog).toBeVisible();
      return { dialog, behind: page.locator(".freeform .addbtn") };
    },
  },
  {
    name: "the back office's class-code dialog",
    async open({ page, openClient }) {
      await openClient("app/manage.html#classes");
      await page.evaluate(() => sessionStorage.setItem("hwAdminToken", "admin-pass"));
      await page.reload();
      const row = page.locator(".crow", { has: page.locator(".cname", { hasText: "高二（3）班" }) });
      const opener = row.locator(".cacts button", { hasText: /^改码$/ });
      await opener.focus();
      await page.keyboard.press("Enter");
      return { dialog: page.locator(".mask .dialog"), opener };
    },
    close: (page, dialog) => dialog.getByRole("button", { name: "取消" }).click(),
  },
  {
    name: "the schedule editor's password dialog",
    async open({ page, openClient }) {
      await openClient("app/schedule.html?class=e27-3&code=246810");
      await page.fill("#gatePass", "0000");
      await page.press("#gatePass", "Enter");
      await expect(page.locator("#app")).toBeVisible();
      const opener = page.locator("#btnSave");
      await expect(opener).toBeEnabled();
      await opener.focus();
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "需要布置密码" });
      await expect(dialog).toBeVisible();
      return { dialog, opener };
    },
    close: (page, dialog) => dialog.getByRole("button", { name: "取消" }).click(),
  },
  {
    name: "the board's weather card",
    async open({ page, server, openClient }) {
      seedClass(server);
      await openBoard(page, server, openClient, { time: at(8, 10) });
      const opener = page.locator("#wxbtn");
      await expect(opener).toBeVisible();
      await opener.focus();
      await page.keyboard.press("Enter");
      return { dialog: page.locator(".wxcard"), opener };
    },
    async close(page, dialog) {
      await dialog.getByRole("button", { name: "关闭" }).click();
      await page.clock.runFor(300);
    },
  },
  {
    name: "the board's new-homework panel, opened while a control has the focus",
    async open({ page, server, openClient }) {
      seedClass(server, { remind: { newHwMode: "full" } });
      server.setClock({ now: at(8, 5) });
      server.addHomework("e27-3", "2026-09-21", "数学", [{ x: "练习册 P20" }]);
      await openBoard(page, server, openClient, { time: at(8, 10) });
      const opener = page.locator("#btnTheme");
      await opener.focus();
      await page.clock.runFor(1300);
      const dialog = page.locator(".nwpanel");
      await expect(dialog).toBeVisible();
      return { dialog, opener };
    },
    async close(page, dialog) {
      await dialog.getByRole("button", { name: "知道了" }).click();
      await page.clock.runFor(600);
    },
  },
];

for (const m of MODALS) {
  test(`${m.name}: focus moves in, Tab and Shift+Tab stay inside${m.close ? ", closing gives it back" : ""}`, async ({ page, server, openClient }) => {
    const { dialog, opener, behind } = await m.open({ page, server, openClient });
    await expectHeld(page, dialog, behind || opener);
    if (!m.close) return;
    await m.close(page, dialog);
    await expect(dialog).toHaveCount(0);
    await expect(opener).toBeFocused();
  });
}

test("the signer sheet: Enter in the name field does what 保存并署名 does", async ({ page, server, openClient }) => {
  await openEditor(page, server, openClient);
  const { dialog: sheet } = await signSheetByKeyboard(page);
  await sheet.getByRole("button", { name: "＋ 添加到名单" }).click();
  const name = sheet.getByPlaceholder("姓名");
  await expect(name).toBeFocused();
  // A name the rule refuses: the same error line as the button's.
  await name.fill("孙");
  await name.press("Enter");
  await expect(sheet.locator(".ederr")).toHaveText("姓名至少 2 个字");
  await name.fill("孙丽");
  await name.press("Enter");
  const pass = page.getByRole("dialog").filter({ has: page.locator(".dlgtitle", { hasText: "添加到名单" }) });
  await expect(pass.locator("input")).toBeFocused();
  // The password dialog over the sheet holds the keyboard; cancelling it gives the name field its focus back.
  await expectHeld(page, pass, name);
  await pass.getByRole("button", { name: "取消" }).click();
  await expect(pass).toHaveCount(0);
  await expect(name).toBeFocused();
  expect(server.requests({ path: "/api/reps", method: "POST" })).toHaveLength(0);
  await name.press("Enter");
  await pass.locator("input").fill("3333");
  await pass.locator("input").press("Enter");
  await expect(sheet).toHaveCount(0);
  expect(server.requests({ path: "/api/reps", method: "POST" }).map((r) => r.body.name)).toEqual(["孙丽"]);
  await expect.poll(() => server.requests({ path: "/api/subject", method: "PUT" }).length).toBe(1);
});
