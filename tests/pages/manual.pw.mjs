// The manual: contents toggle on phones, the contents link of the section
// being read, print rules, and links that all land on a heading.
import { test, expect } from "./harness/fixtures.mjs";

const PAGE = "app/manual.html";

test("phone: the contents start closed, open, close on a link; a wide window drops the open state", async ({ page, openClient }) => {
  await page.setViewportSize({ width: 390, height: 844 });
  await openClient(PAGE);
  const nav = page.locator("#toc");
  const toggle = page.locator("#tocToggle");
  const list = page.locator("#tocList");
  await expect(nav).not.toHaveClass(/\bopen\b/);
  await expect(toggle).toHaveAttribute("aria-expanded", "false");
  await expect(list).toBeHidden();

  await toggle.click();
  await expect(nav).toHaveClass(/\bopen\b/);
  await expect(toggle).toHaveAttribute("aria-expanded", "true");
  await expect(list.getByRole("link", { name: "二、教师端" })).toBeVisible();
  // Only the chapters on a phone: their sections stay folded away.
  await expect(list.getByRole("link", { name: "2.1 第一次使用：署名与布置密码" })).toBeHidden();

  await list.getByRole("link", { name: "二、教师端" }).click();
  await expect(nav).not.toHaveClass(/\bopen\b/);
  await expect(toggle).toHaveAttribute("aria-expanded", "false");
  await expect.poll(() => page.evaluate(() => decodeURIComponent(location.hash))).toBe("#二教师端");
  // The heading lands clear of the top bar.
  const top = await page.locator("#二教师端").evaluate((h) => h.getBoundingClientRect().top);
  const bar = await page.locator(".topbar").evaluate((b) => b.getBoundingClientRect().bottom);
  expect(top).toBeGreaterThanOrEqual(bar);
  expect(top).toBeLessThan(bar + 40);

  await toggle.click();
  await expect(nav).toHaveClass(/\bopen\b/);
  await page.setViewportSize({ width: 1100, height: 844 });
  await expect(nav).not.toHaveClass(/\bopen\b/);
  await expect(toggle).toHaveAttribute("aria-expanded", "false");
  // On a desktop the list shows whatever the state, sections included.
  await expect(list.getByRole("link", { name: "2.1 第一次使用：署名与布置密码" })).toBeVisible();
});

test("scrolling marks the contents link of the heading with the larger visible share", async ({ page, openClient }) => {
  await page.setViewportSize({ width: 1280, height: 1000 });
  await openClient(PAGE);
  const link = (id) => page.locator(`#toc a[href="#${id}"]`);
  const marked = page.locator("#toc a.on");
  // A chapter heading and its first section heading, close together.
  const [h2, h3] = ["二教师端", "21-第一次使用署名与布置密码"];
  const at = (id) => page.locator(`[id="${id}"]`).evaluate((h) => {
    const r = h.getBoundingClientRect();
    return { top: r.top + window.scrollY, height: r.height };
  });
  const a = await at(h2);
  const b = await at(h3);
  // The observed band runs from 72 px below the top to 30 % of the height.
  const bandBottom = 1000 * 0.3;
  expect(b.top + b.height - a.top).toBeLessThan(bandBottom - 72);

  // The chapter heading whole, the section heading half inside: the chapter.
  await page.evaluate((y) => window.scrollTo(0, y), b.top + b.height / 2 - bandBottom);
  await expect(marked).toHaveCount(1);
  await expect(link(h2)).toHaveClass(/\bon\b/);

  // The chapter heading cut by the band's top, the section heading whole: the section.
  await page.evaluate((y) => window.scrollTo(0, y), a.top + a.height * 0.7 - 72);
  await expect(link(h3)).toHaveClass(/\bon\b/);
  await expect(marked).toHaveCount(1);

  // Far away, where no observed heading is in the band, no link is marked.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.evaluate((y) => window.scrollTo(0, y), 3 * 1000);
  await expect.poll(async () => {
    const ids = await page.locator("#toc a.on").evaluateAll((as) => as.map((x) => x.getAttribute("href")));
    return ids.includes(`#${h3}`) || ids.includes(`#${h2}`);
  }).toBe(false);
});

test("print: bars, side bar, footer and placeholders hidden; chapters start new pages; links black", async ({ page, openClient }) => {
  await openClient(PAGE, { storage: { hwTheme: "dark" } });
  await page.emulateMedia({ media: "print" });
  const style = (sel, prop) => page.locator(sel).first().evaluate((el, p) => getComputedStyle(el)[p], prop);
  for (const sel of [".topbar", ".mside", ".mfoot", ".shot:not(.has-shot)"]) {
    expect(await style(sel, "display"), sel).toBe("none");
  }
  const breaks = await page.locator("h2.ch").evaluateAll((hs) => hs.map((h) => {
    const s = getComputedStyle(h);
    return [s.breakBefore, s.borderTopStyle];
  }));
  expect(breaks.length).toBe(8);
  expect(breaks[0][0]).toBe("auto");
  for (const [b, border] of breaks.slice(1)) {
    expect(b).toBe("page");
    expect(border).toBe("none");
  }
  for (const sel of ["table", ".callout", "pre", ".tablewrap"]) {
    expect(await style(sel, "breakInside"), sel).toBe("avoid");
  }
  // White paper and black, plain links, even with the dark theme stored.
  expect(await style("body", "backgroundColor")).toBe("rgb(255, 255, 255)");
  expect(await style(".mdoc a", "color")).toBe("rgb(0, 0, 0)");
  expect(await style(".mdoc a", "textDecorationLine")).toBe("none");
  expect(await style(".mdoc td", "borderTopColor")).not.toBe("rgba(255, 255, 255, 0.12)");
  // Nothing of the document itself is hidden.
  expect(await style(".mdoc a", "display")).not.toBe("none");
  expect(await style(".mdoc", "display")).toBe("block");
});

test("every contents link lands on a heading, every heading is listed, no id repeats", async ({ page, openClient }) => {
  await openClient(PAGE);
  const report = await page.evaluate(() => {
    const ids = [...document.querySelectorAll("[id]")].map((e) => e.id);
    const hrefs = [...document.querySelectorAll("#toc a")].map((a) => decodeURIComponent(a.getAttribute("href")));
    const headings = [...document.querySelectorAll(".mdoc h2.ch, .mdoc h3")];
    return {
      repeated: ids.filter((id, i) => ids.indexOf(id) !== i),
      broken: hrefs.filter((h) => !h.startsWith("#") || !document.getElementById(h.slice(1))),
      unlisted: headings.filter((h) => !h.id || !hrefs.includes("#" + h.id)).map((h) => h.textContent),
      links: hrefs.length,
      chapters: document.querySelectorAll("#tocList > li").length,
      slots: [...document.querySelectorAll(".shot")].map((f) => [f.querySelector(".shotn")?.textContent, f.dataset.shot]),
    };
  });
  expect(report.repeated).toEqual([]);
  expect(report.broken).toEqual([]);
  expect(report.unlisted).toEqual([]);
  expect(report.chapters).toBe(8);
  expect(report.links).toBeGreaterThan(40);
  // Fifteen numbered placeholders, in order.
  expect(report.slots.map((s) => s[0])).toEqual(Array.from({ length: 15 }, (_, i) => `待补截图 ${i + 1}`));
  expect(report.slots[14][1]).toBe("15-manage-logs.png");
});

for (const theme of ["light", "dark"]) {
  test(`${theme}: the sticky top bar is opaque in the page's own colour`, async ({ page, openClient }) => {
    await openClient(PAGE, { storage: { hwTheme: theme } });
    await expect(page.locator("html")).toHaveAttribute("data-theme", theme);
    await page.locator("#二教师端").evaluate((h) => window.scrollTo(0, h.getBoundingClientRect().top + window.scrollY));
    const look = await page.evaluate(() => {
      const bar = document.querySelector(".topbar"), cs = getComputedStyle(bar), r = bar.getBoundingClientRect();
      const heading = document.getElementById("二教师端").getBoundingClientRect();
      return { bar: cs.backgroundColor, filter: cs.backdropFilter, page: getComputedStyle(document.body).backgroundColor, top: r.top, under: heading.top < r.bottom };
    });
    // The heading runs under the bar; nothing of it shows through or blurs into it.
    expect([look.top, look.under]).toEqual([0, true]);
    expect(look.bar).toMatch(/^rgb\(/);
    expect(look.bar).toBe(look.page);
    expect(look.filter).toBe("none");
  });
}

test("theme and print buttons", async ({ page, openClient }) => {
  await openClient(PAGE);
  await page.evaluate(() => { window.__printed = 0; window.print = () => { window.__printed++; }; });
  await page.locator("#btnPrint").click();
  expect(await page.evaluate(() => window.__printed)).toBe(1);
  await expect(page.locator("html")).toHaveAttribute("data-theme", "light");
  await page.locator("#btnTheme").click();
  await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
  expect(await page.evaluate(() => localStorage.getItem("hwTheme"))).toBe("dark");
  await page.reload();
  await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
});
