// Drives the page in a real browser, with the keyboard alone, and writes what it saw as
// JSON on standard output; tests/test_page.py judges it.
//
//     node page.mjs SETTINGS-JSON
//
// SETTINGS: url, browser ("chrome" or "firefox"), executable, npm (the folder whose
// node_modules holds puppeteer-core), screenshot (a PNG to write), prompts: sumgauge's
// two, and cases: inputs to type into sumgauge, "\n" as Enter.
import { createRequire } from "node:module";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const settings = JSON.parse(process.argv[2]);
const puppeteer = createRequire(join(settings.npm, "package.json"))("puppeteer-core");
const profile = mkdtempSync(join(tmpdir(), "konzola-page-"));
const chromium = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];
const browser = await puppeteer.launch({
  browser: settings.browser, executablePath: settings.executable, headless: true,
  userDataDir: profile, args: settings.browser === "chrome" ? chromium : [],
});
const seen = { requests: [] };
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 900 });
  page.on("request", (request) => seen.requests.push(request.url()));
  const text = () => page.$eval("#transcript", (element) => element.textContent);
  // What the program wrote: the transcript without what was typed.
  const output = () => page.$eval("#transcript", (element) => Array.from(element.childNodes)
    .filter((node) => node.nodeName !== "KBD").map((node) => node.textContent).join(""));
  const ended = () => page.waitForSelector("body[data-exit-status]", { timeout: 10000 })
    .then(() => page.$eval("body", (body) => Number(body.dataset.exitStatus)));
  const waitFor = (ending) => page.waitForFunction((wanted) => document
    .getElementById("transcript").textContent.endsWith(wanted), { timeout: 10000 }, ending);
  async function tabTo(selector) {
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press("Tab");
      if (await page.evaluate((s) => document.activeElement.matches(s), selector)) return;
    }
    throw new Error(`Tab never reached ${selector}`);
  }
  async function type(input) {
    for (const character of input) {
      if (character === "\n") await page.keyboard.press("Enter");
      else await page.keyboard.sendCharacter(character);
    }
  }

  // The dialogue as a person has it: sumgauge starts with the page; each number is
  // typed once its prompt stands.
  // The time of the first prompt is taken in the page, from the start of navigation.
  await page.goto(settings.url);
  const [firstPrompt, secondPrompt] = settings.prompts;
  seen.firstPromptMs = await (await page.waitForFunction((prompt) => document
    .getElementById("transcript").textContent.endsWith(prompt)
    && performance.now(), { polling: "mutation", timeout: 10000 }, firstPrompt)).jsonValue();
  await tabTo(".xterm-helper-textarea");
  await type("45\n");
  await waitFor(secondPrompt);
  await type("30\n");
  seen.status = await ended();
  seen.transcript = await text();
  seen.screen = await page.$eval(".xterm-rows", (rows) => Array.from(rows.children)
    .map((row) => row.textContent.replace(/\u00a0/g, " ").trimEnd()));
  await page.screenshot({ path: settings.screenshot });
  // Tab leaves the terminal: the keyboard is not trapped there.
  await page.keyboard.press("Tab");
  seen.afterTerminal = await page.evaluate(() => document.activeElement.id);

  // The suite's dialogues, each from the button, pressed with the keyboard; Ctrl+D
  // ends an input that does not end with a line end, as in a console.
  seen.cases = [];
  for (const input of settings.cases) {
    await page.focus("button[data-program=sumgauge]");
    await page.keyboard.press("Enter");
    await waitFor(firstPrompt);
    await type(input);
    let status = null;
    for (let i = 0; i < 3 && status === null; i++) {
      status = await page.waitForSelector("body[data-exit-status]", { timeout: 1500 })
        .then(() => page.$eval("body", (body) => Number(body.dataset.exitStatus)),
          () => null);
      if (status === null) {
        await page.keyboard.down("Control");
        await page.keyboard.press("d");
        await page.keyboard.up("Control");
      }
    }
    seen.cases.push({ input, status, output: await output() });
  }

  await page.focus("button[data-program=rangeprint]");
  await page.keyboard.press("Enter");
  seen.rangeprint = { status: await ended(), output: await output() };
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(seen));
