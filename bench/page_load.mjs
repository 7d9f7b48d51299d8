// Loads the page once, cold, in a new headless Chromium, and writes on standard output
// the time in ms from the start of navigation to sumgauge's first prompt.
//
//     node page_load.mjs SETTINGS-JSON
//
// SETTINGS: url, executable (Chromium), npm (the folder whose node_modules holds
// puppeteer-core), prompt (sumgauge's first), throttle (Chromium's "Fast 3G" or not).
import { createRequire } from "node:module";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const settings = JSON.parse(process.argv[2]);
const puppeteer = createRequire(join(settings.npm, "package.json"))("puppeteer-core");
const profile = mkdtempSync(join(tmpdir(), "konzola-bench-"));
const browser = await puppeteer.launch({
  browser: "chrome", executablePath: settings.executable, headless: true, userDataDir: profile,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const page = await browser.newPage();
  if (settings.throttle) {
    await page.emulateNetworkConditions(puppeteer.PredefinedNetworkConditions["Fast 3G"]);
  }
  await page.goto(settings.url);
  const firstPrompt = await page.waitForFunction((prompt) => document
    .getElementById("transcript").textContent.endsWith(prompt)
    && performance.now(), { polling: "mutation", timeout: 60000 }, settings.prompt);
  console.log(JSON.stringify(await firstPrompt.jsonValue()));
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
