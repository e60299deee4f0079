// Page tests drive Debian's Chromium; nothing is downloaded and the browser
// stays off the network (only the loopback test servers answer).
import os from "node:os";
import { defineConfig } from "@playwright/test";

process.env.PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = "1";
// A zone east of UTC makes the local and the UTC date differ for part of the day.
process.env.TZ ??= "Asia/Shanghai";

export default defineConfig({
  testDir: "tests/pages",
  testMatch: /.*\.pw\.mjs$/,
  fullyParallel: true,
  workers: Math.max(2, Math.min(6, os.cpus().length - 1)),
  forbidOnly: !!process.env.CI,
  retries: 0,
  timeout: 30_000,
  // Several browsers run side by side on a machine that others load too; a
  // wait ends as soon as its condition holds.
  expect: { timeout: 10_000 },
  reporter: process.env.CI ? [["list"]] : [["list"]],
  outputDir: "test-results",
  use: {
    browserName: "chromium",
    headless: true,
    locale: "zh-CN",
    viewport: { width: 1280, height: 800 },
    launchOptions: {
      executablePath: process.env.CHROMIUM_PATH || "/usr/bin/chromium",
      args: [
        "--no-sandbox",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        "--disable-quic",
        "--disable-dev-shm-usage",
      ],
    },
    trace: "off",
    screenshot: "only-on-failure",
  },
});
