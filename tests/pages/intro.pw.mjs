// The product page (theme, local navigation, reveal, media slots), the
// download page and the web-app manifest.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, expect } from "./harness/fixtures.mjs";
import { startLocalOrigin } from "./harness/local-origin.mjs";
import { REPO } from "../fake-server/server.mjs";

const PAGE = "app/intro.html";
const theme = (page) => page.locator("html").getAttribute("data-theme");
const themeColor = (page) => page.locator('meta[name="theme-color"]').getAttribute("content");

// Switches the system scheme and waits until the page has had the change
// event (its own listener, registered earlier, has run by then).
async function scheme(page, colorScheme) {
  const seen = await page.evaluate(() => {
    if (!window.__schemes) {
      window.__schemes = [];
      matchMedia("(prefers-color-scheme: dark)").addEventListener("change", (e) => window.__schemes.push(e.matches));
    }
    return window.__schemes.length;
  });
  await page.emulateMedia({ colorScheme });
  await expect.poll(() => page.evaluate(() => window.__schemes.slice(-1)[0])).toBe(colorScheme === "dark");
  expect(await page.evaluate(() => window.__schemes.length)).toBe(seen + 1);
}

test("first visit is dark; the system scheme is followed only while nothing is stored", async ({ page, openBrowser }) => {
  await page.emulateMedia({ colorScheme: "light" });
  await openBrowser("intro.html");
  expect(await theme(page)).toBe("dark");
  expect(await themeColor(page)).toBe("#000000");
  await expect(page.locator("#osTheme .i-moon")).toBeVisible();

  await scheme(page, "dark");
  await scheme(page, "light");
  expect(await theme(page)).toBe("light");
  expect(await themeColor(page)).toBe("#fbfbfd");
  await scheme(page, "dark");
  expect(await theme(page)).toBe("dark");

  // The button stores the opposite; from then on the system is not followed.
  await page.locator("#osTheme").click();
  expect(await theme(page)).toBe("light");
  expect(await page.evaluate(() => localStorage.getItem("hwTheme"))).toBe("light");
  await scheme(page, "light");
  await scheme(page, "dark");
  expect(await theme(page)).toBe("light");
});

test("a stored light theme wins at load and over the system", async ({ page, openClient }) => {
  await page.emulateMedia({ colorScheme: "dark" });
  await openClient(PAGE, { storage: { hwTheme: "light" } });
  expect(await theme(page)).toBe("light");
  expect(await themeColor(page)).toBe("#fbfbfd");
  await expect(page.locator("#osTheme .i-sun")).toBeVisible();
  await scheme(page, "light");
  await scheme(page, "dark");
  expect(await theme(page)).toBe("light");
  // Every surface follows the theme, the footer band too.
  const look = (sel) => page.locator(sel).evaluate((el) => [getComputedStyle(el).backgroundColor, getComputedStyle(el).color]);
  expect(await look("body")).toEqual(["rgb(255, 255, 255)", "rgb(29, 29, 31)"]);
  expect(await look(".os-foot")).toEqual(["rgb(245, 245, 247)", "rgb(29, 29, 31)"]);
  await page.locator("#osTheme").click();
  expect(await look("body")).toEqual(["rgb(17, 17, 17)", "rgb(245, 245, 247)"]);
  expect(await look(".os-foot")).toEqual(["rgb(0, 0, 0)", "rgb(245, 245, 247)"]);
  expect(await look(".os-legal a")).toEqual(["rgba(0, 0, 0, 0)", "rgb(245, 245, 247)"]);
});

test("reveal: pending until scrolled in, then staggered by 70 ms, the fifth sibling like the fourth", async ({ page, openClient }) => {
  await openClient(PAGE);
  const items = page.locator("#day .os-timeline > li");
  await expect(items).toHaveCount(5);
  await expect(items.first()).not.toHaveClass(/\bin\b/);
  expect(await items.first().evaluate((el) => getComputedStyle(el).opacity)).toBe("0");
  // The whole timeline in view, clear of the bottom 10 %.
  await page.locator("#day .os-timeline").evaluate((t) => window.scrollTo(0, t.getBoundingClientRect().top + window.scrollY - 120));
  for (let i = 0; i < 5; i++) await expect(items.nth(i)).toHaveClass(/\bin\b/);
  const delays = await items.evaluateAll((els) => els.map((el) => el.style.transitionDelay));
  expect(delays).toEqual(["0ms", "70ms", "140ms", "210ms", "210ms"]);
});

test("reduced motion: everything visible at once, videos do not play by themselves", async ({ page, openClient }) => {
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.route("**/assets/shots/device-home.webm", async (route) =>
    route.fulfill({ status: 200, contentType: "video/webm", body: await webm(page) }));
  await openClient(PAGE);
  const pending = await page.locator(".os-rv").evaluateAll((els) =>
    els.filter((el) => !el.classList.contains("in") || getComputedStyle(el).opacity !== "1").length);
  expect(pending).toBe(0);
  const video = page.locator('[data-shot="device-home"] video');
  await expect(video).toHaveCount(1);
  await expect(page.locator('[data-shot="device-home"]')).toHaveClass(/\bhas-shot\b/);
  // Enough data to play through: where an autoplaying video starts.
  await expect.poll(() => video.evaluate((v) => v.readyState === v.HAVE_ENOUGH_DATA)).toBe(true);
  expect(await video.evaluate((v) => [v.autoplay, v.paused, v.muted, v.loop, v.controls])).toEqual([false, true, true, true, true]);
});

test("media slots: a missing file (answered by the boot page, as in the client) takes no space", async ({ page, openClient }) => {
  // The client's local origin answers a missing file with its boot page.
  await page.route("**/assets/shots/**", (route) =>
    route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>澜课</title>" }));
  await recordMediaOutcomes(page);
  await openClient(PAGE);
  // Each slot's last try, a picture as .png, has failed.
  await expect.poll(() => page.evaluate(() => window.__media.filter((m) => m.endsWith(".png error")).sort()))
    .toEqual(["device-home.png error", "device-timetable.png error", "manage-overview.png error", "teacher-editor.png error"]);
  for (const name of ["device-home", "device-timetable", "teacher-editor", "manage-overview"]) {
    await expect(page.locator(`[data-shot="${name}"]`)).toBeHidden();
    await expect(page.locator(`[data-shot="${name}"]`)).not.toHaveClass(/has-shot/);
  }
  expect(await page.locator("#device .os-media-row").boundingBox()).toBeNull();
  expect(await page.locator("#teacher .os-media-col").boundingBox()).toBeNull();
  // Without a picture the text takes the whole width of its section.
  const [text, wrap] = await Promise.all([
    page.locator("#teacher .os-split > div:not(.os-media-col)").boundingBox(),
    page.locator("#teacher .os-split").boundingBox(),
  ]);
  expect(text.width).toBeGreaterThan(wrap.width * 0.9);
});

test("a picture and a video in a copy of the shots folder fill their slots", async ({ browser }) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tessly-shots-"));
  const origin = await startLocalOrigin({ overlays: [{ at: "app/assets/shots/", dir }] });
  try {
    fs.copyFileSync(path.join(REPO, "web/app/icons/og-intro.png"), path.join(dir, "device-timetable.png"));
    fs.copyFileSync(path.join(REPO, "web/app/icons/logo-192.png"), path.join(dir, "teacher-editor.jpg"));
    const page = await browser.newPage();
    fs.writeFileSync(path.join(dir, "device-home.webm"), await webm(page));
    await page.goto(`${origin.url}/${PAGE}`);
    const slot = (name) => page.locator(`[data-shot="${name}"]`);
    await expect(slot("device-timetable")).toHaveClass(/\bhas-shot\b/);
    await expect(slot("device-timetable")).toBeVisible();
    // The picture goes in front of the slot's own content, with an empty alt text.
    expect(await slot("device-timetable").evaluate((f) => [f.firstElementChild.tagName, f.firstElementChild.alt,
      f.firstElementChild.src.split("/").pop()])).toEqual(["IMG", "", "device-timetable.png"]);
    // A .jpg that is really a PNG still loads: the first extension that loads wins.
    await expect(slot("teacher-editor")).toHaveClass(/\bhas-shot\b/);
    await expect(page.locator("#teacher .os-media-col")).toBeVisible();
    await expect(slot("device-home").locator("video")).toHaveCount(1);
    const v = slot("device-home").locator("video");
    expect(await v.evaluate((el) => [el.autoplay, el.muted, el.loop, el.playsInline, el.src.split("/").pop()]))
      .toEqual([true, true, true, true, "device-home.webm"]);
    await expect.poll(() => v.evaluate((el) => !el.paused)).toBe(true);
    await expect(slot("manage-overview")).toBeHidden();
    await page.close();
  } finally {
    await origin.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("the local navigation slides in past the hero minus 180 px and marks the section in view", async ({ page, openClient }) => {
  await openClient(PAGE);
  const lnav = page.locator("#lnav");
  const heroH = await page.locator("#top").evaluate((h) => h.offsetHeight);
  await expect(lnav).not.toHaveClass(/\bon\b/);
  await scrollFramed(page, heroH - 180 - 20);
  await expect(lnav).not.toHaveClass(/\bon\b/);
  await page.evaluate((y) => window.scrollTo(0, y), heroH - 180 + 20);
  await expect(lnav).toHaveClass(/\bon\b/);

  await page.locator("#rules").evaluate((s) => window.scrollTo(0, s.getBoundingClientRect().top + window.scrollY - 100));
  await expect(page.locator('#lnav a.on')).toHaveCount(1);
  await expect(page.locator('#lnav a.on')).toHaveAttribute("href", "#rules");
  // Anchors keep the section clear of the navigation.
  expect(await page.locator("#faq").evaluate((s) => getComputedStyle(s).scrollMarginTop)).toBe("64px");
});

for (const theme of ["dark", "light"]) {
  test(`${theme}: scrolled into the sections, one opaque bar stays on top and the titles go under it`, async ({ page, openClient }) => {
    await openClient(PAGE, { storage: { hwTheme: theme } });
    await expect(page.locator("html")).toHaveAttribute("data-theme", theme);
    await page.locator("#rules").evaluate((s) => window.scrollTo(0, s.getBoundingClientRect().top + window.scrollY + 30));
    await expect(page.locator("#lnav")).toHaveClass(/\bon\b/);
    const bars = () => page.evaluate(() => [".os-gnav", "#lnav"].map((sel) => {
      const e = document.querySelector(sel), r = e.getBoundingClientRect(), cs = getComputedStyle(e);
      return { sel, top: Math.round(r.top), bottom: Math.round(r.bottom), bg: cs.backgroundColor };
    }).filter((b) => b.bottom > 0));
    // (the local bar slides in over 0.3 s)
    await expect.poll(async () => (await bars()).map((b) => [b.sel, b.top])).toEqual([["#lnav", 0]]);
    const onTop = await bars();
    // Nothing of the heading under the bar shows through it.
    expect(onTop[0].bg).toMatch(/^rgb\(/);
  });
}

test("the product page links every entry, and its manual link lands on a heading", async ({ page, openClient }) => {
  await openClient(PAGE);
  const hrefs = await page.locator("#start a").evaluateAll((as) => as.map((a) => [a.getAttribute("href"), a.querySelector(".os-link").textContent]));
  expect(hrefs).toEqual([["./", "打开大屏 ›"], ["teacher.html", "进入教师端 ›"], ["manage.html", "进入管理后台 ›"], ["manual.html", "查看手册 ›"]]);
  await page.locator("#device .os-more a").click();
  await expect(page).toHaveURL(/manual\.html#/);
  const id = await page.evaluate(() => decodeURIComponent(location.hash.slice(1)));
  expect(await page.evaluate((i) => document.getElementById(i)?.tagName, id)).toBe("H2");
});

test("the manifest parses and its icons load at their sizes, from the board's link", async ({ page, openClient }) => {
  await openClient("app/index.html");
  const icons = await page.evaluate(async () => {
    const href = document.querySelector('link[rel="manifest"]').href;
    const m = await (await fetch(href)).json();
    return Promise.all(m.icons.map((icon) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve([icon.sizes, `${img.naturalWidth}x${img.naturalHeight}`, new URL(icon.src, href).pathname]);
      img.onerror = () => resolve([icon.sizes, "error", icon.src]);
      img.src = new URL(icon.src, href).href;
    })));
  });
  expect(icons).toEqual([
    ["192x192", "192x192", "/app/icons/logo-192.png"],
    ["512x512", "512x512", "/app/icons/logo-512.png"],
  ]);
});

test("download page: two versions with their files, install notes, no script", async ({ page, openBrowser }) => {
  await openBrowser("download.html");
  await expect(page).toHaveTitle("下载 Tessly 客户端");
  const cards = page.locator(".dl-card");
  await expect(cards).toHaveCount(2);
  expect(await cards.evaluateAll((cs) => cs.map((c) => [
    c.querySelector(".dl-ver").firstChild.textContent.trim(), c.querySelector(".dl-badge").textContent,
    c.querySelector(".btn").textContent, c.querySelector(".btn").getAttribute("href"),
  ]))).toEqual([
    ["0.1.1", "最新", "下载 0.2.0", "/download/Tessly_0.2.0_x64-setup.exe"],
    ["0.1.0", "第一版", "下载旧版", "/download/澜课_0.1.0_x64-setup.exe"],
  ]);
  await expect(page.locator(".dl-notes li")).toHaveCount(5);
  await expect(page.locator("script")).toHaveCount(0);
  await expect(page.locator("html")).toHaveAttribute("data-theme", "light");
  await expect(page.getByRole("link", { name: "返回班级大屏" })).toHaveAttribute("href", "./index.html");
});

// A short VP8 clip made by the browser itself (no video file in the repository).
// How each media file the page tries ends ("name load", "name loadeddata",
// "name error"), noted after the page's own handlers, which it sets first.
async function recordMediaOutcomes(page) {
  await page.addInitScript(() => {
    window.__media = [];
    for (const [proto, ok] of [[HTMLImageElement.prototype, "load"], [HTMLMediaElement.prototype, "loadeddata"]]) {
      const src = Object.getOwnPropertyDescriptor(proto, "src");
      Object.defineProperty(proto, "src", {
        ...src,
        set(v) {
          const note = (e) => window.__media.push(`${String(v).split("/").pop()} ${e.type}`);
          this.addEventListener(ok, note, { once: true });
          this.addEventListener("error", note, { once: true });
          src.set.call(this, v);
        },
      });
    }
  });
}

// Scrolls to y and waits for the frame of the scroll event: the page's own
// scroll handler, set earlier, asks that frame to update the navigation, so
// the callback asked after it runs after that update.
function scrollFramed(page, y) {
  return page.evaluate((to) => new Promise((done) => {
    window.addEventListener("scroll", () => requestAnimationFrame(() => done()), { once: true });
    window.scrollTo(0, to);
  }), y);
}

async function webm(page) {
  const bytes = await page.evaluate(async () => {
    const c = document.createElement("canvas");
    c.width = 64;
    c.height = 40;
    const g = c.getContext("2d");
    const rec = new MediaRecorder(c.captureStream(25), { mimeType: "video/webm;codecs=vp8" });
    const parts = [];
    rec.ondataavailable = (e) => parts.push(e.data);
    const done = new Promise((r) => { rec.onstop = r; });
    rec.start();
    for (let i = 0; i < 12; i++) {
      g.fillStyle = `hsl(${i * 30}, 70%, 50%)`;
      g.fillRect(0, 0, 64, 40);
      await new Promise((r) => setTimeout(r, 40));
    }
    rec.stop();
    await done;
    return [...new Uint8Array(await new Blob(parts).arrayBuffer())];
  });
  return Buffer.from(bytes);
}
