// A homework entry's text keeps the line breaks typed into the editor's
// multi-line field on every page that shows it.
import { test, expect } from "./harness/fixtures.mjs";
import { DAY, at, seedClass, openBoard } from "./board-helpers.mjs";

const TEXT = "1. 字迹工整！\n2. 阅读第三章";

// innerText follows the rendering: a line break the page collapses reads as a space.
const shown = (loc) => loc.evaluate((e) => e.innerText);

const CASES = [
  {
    name: "board: the subject card",
    async open({ page, server, openClient }) {
      seedClass(server);
      server.addHomework("e27-3", DAY, "数学", [{ x: TEXT }]);
      await openBoard(page, server, openClient, { time: at(8, 10) });
      return page.locator(".card.subj .tx");
    },
  },
  {
    name: "board: the new-homework panel",
    async open({ page, server, openClient }) {
      seedClass(server, { remind: { newHwMode: "full" } });
      server.setClock({ now: at(8, 5) });
      server.addHomework("e27-3", DAY, "数学", [{ t: "订正", x: TEXT }]);
      await openBoard(page, server, openClient, { time: at(8, 10) });
      await page.clock.runFor(1300);
      return page.locator(".nwpanel .nwx");
    },
  },
  {
    // Typed into the editor of the teacher portal's frame, so the text also
    // goes through the save unchanged.
    name: "teacher portal: the editor's entry list",
    async open({ page, server, openClient }) {
      const c = server.state.classes["e27-3"];
      await page.addInitScript(() => sessionStorage.setItem("hwTeacherOk", "1"));
      await openClient("app/teacher.html", { storage: {
        hwTeacherClasses: [{ id: c.id, code: c.code, name: c.name, campusName: "东校区" }], hwTeacherName: "王芳",
      } });
      await page.getByRole("button", { name: "布置 / 修改" }).click();
      const frame = page.frameLocator("#edFrame");
      await frame.locator("#subChips .subchip", { hasText: "物理" }).click();
      await frame.locator(".freeform textarea").fill(TEXT);
      await frame.locator(".freeform .addbtn").click();
      await expect.poll(() => server.requests({ path: "/api/subject", method: "PUT" }).map((r) => r.body.entries[0].x)).toEqual([TEXT]);
      return frame.locator("#entryList .entryrow .ex");
    },
  },
  {
    name: "back office: a class's homework of a day",
    async open({ page, server, openClient }) {
      server.addHomework("e27-3", server.today(), "数学", [{ t: "订正", x: TEXT, r: "写过程" }]);
      await openClient("app/manage.html#classes");
      await page.evaluate(() => sessionStorage.setItem("hwAdminToken", "admin-pass"));
      await page.reload();
      const row = page.locator(".crow", { has: page.locator(".cname", { hasText: "高二（3）班" }) });
      await row.locator("button", { hasText: "查看作业" }).click();
      return page.locator(".daydlg .dayx");
    },
  },
];

for (const c of CASES) {
  test(`line breaks of an entry: ${c.name}`, async ({ page, server, openClient }) => {
    const text = await c.open({ page, server, openClient });
    await expect(text).toHaveCount(1);
    expect(await shown(text)).toBe(TEXT);
    // Two line boxes, not one line that wraps: the first ends after "！".
    const lines = await text.evaluate((e) => {
      const r = document.createRange();
      r.selectNodeContents(e);
      return new Set([...r.getClientRects()].map((b) => Math.round(b.top))).size;
    });
    expect(lines).toBe(2);
  });
}
