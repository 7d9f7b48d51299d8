// Loads the page once, cold, in a new headless Chromium with a profile of its own, which
// puppeteer makes and removes, and writes on standard output the time in ms from the
// start of navigation to sumgauge's first prompt.
//
//     node page_load.mjs SETTINGS-JSON
//
// SETTINGS: url, executable (Chromium), npm (the folder whose node_modules holds
// puppeteer-core), prompt (sumgauge's first), throttle (Chromium's "Fast 3G" or not).
import { createRequire } from "node:module";
import { join } from "node:path";

const settings = JSON.parse(process.argv[2]);
const puppeteer = createRequire(join(settings.npm, "package.json"))("puppeteer-core");
const browser = await puppeteer.launch({
  browser: "chrome", executablePath: settings.executable, headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--disable-component-update"],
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
}
