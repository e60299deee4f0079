import { chromium } from "@playwright/test";
import { startLocalOrigin } from "/work/wt-manual/tests/pages/harness/local-origin.mjs";
const origin = await startLocalOrigin();
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
const [name, path, w, h, theme, n] = process.argv.slice(2);
const ctx = await browser.newContext({ viewport: { width: +w, height: +h }, locale: "zh-CN", reducedMotion: "reduce" });
const page = await ctx.newPage();
page.on("pageerror", (e) => console.log("pageerror:", e.message));
if (theme && theme !== "-") { await page.goto(origin.url + "/app/blank.html"); await page.evaluate((t) => localStorage.setItem("hwTheme", t), theme); }
await page.goto(origin.url + "/" + path);
await page.waitForTimeout(300);
const total = await page.evaluate(() => document.documentElement.scrollHeight);
console.log("height", total);
for (let i = 0; i < +n; i++) {
  await page.evaluate((y) => window.scrollTo(0, y), i * +h);
  await page.waitForTimeout(150);
  await page.screenshot({ path: `/tmp/mshots/${name}-${i}.png` });
}
await ctx.close(); await browser.close(); await origin.close();
