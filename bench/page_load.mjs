// Loads the page once in a new headless Chromium, and writes as JSON on standard output
// the time from the start of navigation to sumgauge's first prompt, in ms, and every URL
// that the page requests while it runs both programs; bench/wasm.py measures with it.
//
//     node page_load.mjs SETTINGS-JSON
//
// SETTINGS: url, executable (Chromium), npm (the folder whose node_modules holds
// puppeteer-core), prompt (sumgauge's first).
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
const seen = { requests: [] };
try {
  const page = await browser.newPage();
  page.on("request", (request) => seen.requests.push(request.url()));
  await page.goto(settings.url);
  seen.firstPromptMs = await (await page.waitForFunction((prompt) => document
    .getElementById("transcript").textContent.endsWith(prompt)
    && performance.now(), { polling: "mutation", timeout: 10000 }, settings.prompt)).jsonValue();
  await page.click("button[data-program=rangeprint]");
  await page.waitForSelector("body[data-exit-status]", { timeout: 10000 });
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(seen));
