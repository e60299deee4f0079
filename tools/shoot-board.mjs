#!/usr/bin/env node
// Screenshots of the board in the light and the dark theme (1240 x 840), taken
// in client mode against the fake server with a fixed clock and seeded data:
//   node tools/shoot-board.mjs   → docs/board-light.png, docs/board-dark.png
import path from "node:path";
import { chromium } from "@playwright/test";
import { startFakeServer, REPO } from "../tests/fake-server/server.mjs";
import { startLocalOrigin } from "../tests/pages/harness/local-origin.mjs";
import { installShell } from "../tests/pages/harness/shell.mjs";
import { seedStorage, bindingFor } from "../tests/pages/harness/fixtures.mjs";

process.env.TZ ??= "Asia/Shanghai";
const DAY = "2026-09-21"; // a Monday
const at = (h, m) => new Date(2026, 8, 21, h, m).getTime();

function seed(fake) {
  fake.seed({
    classes: {
      "e27-3": {
        schedule: { board: { countdown: { name: "期中考试", date: "2026-10-30" } } },
        remind: { newHwMode: "island" },
      },
    },
  });
  const hw = [
    [at(7, 5), "语文", [{ k: "背诵", x: "《出师表》第 1–3 段，明早抽背", r: "注意“临表涕零”的字音" }], "王老师", ""],
    [at(7, 12), "数学", [{ k: "练习册", t: "第三章 函数的单调性", x: "P12–P15 全部习题" }, { x: "预习 3.2 节，标出不懂的例题" }], "李华", "数学课代表"],
    [at(7, 20), "英语", [{ x: "Unit 3 单词听写准备（Section A 全部）" }, { k: "作文", x: "My Weekend，不少于 80 词" }], "张老师", ""],
    [at(7, 31), "物理", [{ k: "试卷", x: "力学单元测试卷（一），订正错题并写出思路" }], "刘老师", ""],
    [at(7, 40), "化学", [{ x: "整理氧化还原反应笔记" }], "陈老师", ""],
  ];
  for (const [t, subject, entries, actor, role] of hw) {
    fake.setClock({ now: t });
    fake.addHomework("e27-3", DAY, subject, entries, { actor, actorRole: role });
  }
}

async function shoot(browser, fake, origin, theme) {
  const page = await browser.newPage({ viewport: { width: 1240, height: 840 }, locale: "zh-CN", deviceScaleFactor: 1 });
  const time = at(8, 22) + 17_000;
  fake.setClock({ now: time });
  await page.clock.install({ time: time - 1000 });
  await page.clock.pauseAt(time);
  await installShell(page, { origin: origin.url, apiBase: fake.url });
  await seedStorage(page, origin.url, { hwBindV2: bindingFor(fake, "e27-3"), hwTheme: theme });
  await page.goto(`${origin.url}/app/index.html`);
  await page.locator("#subgrid .card").first().waitFor();
  await page.locator("#island .isl").waitFor();
  await page.locator("#wxbtn:not([hidden])").waitFor();
  await page.clock.runFor(2000);
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(400); // entrance animations
  const out = path.join(REPO, "docs", `board-${theme}.png`);
  await page.screenshot({ path: out });
  await page.close();
  return out;
}

const fake = await startFakeServer({ port: 0 });
const origin = await startLocalOrigin({});
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH || "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
  seed(fake);
  for (const theme of ["light", "dark"]) console.log("wrote " + path.relative(REPO, await shoot(browser, fake, origin, theme)));
} finally {
  await browser.close();
  await fake.close();
  await origin.close();
}
