// Drives the page in a real browser, with the keyboard (a tap on a phone), and writes what
// it saw as JSON on standard output, for a desktop's window and a phone's;
// tests/test_page.py judges it.
//
//     node page.mjs SETTINGS-JSON
//
// SETTINGS: url, broken (the same page whose modules cannot be had), file (the staged
// index.html as a file: URL), browser ("chrome" or "firefox"), executable, npm (the
// folder whose node_modules holds puppeteer-core), screenshots: {desktop, phone}, PNGs to
// write, prompts: sumgauge's two, cases: inputs to type into sumgauge in the desktop's
// window, "\n" as Enter, and pastes: texts to paste, one at each prompt.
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
const viewports = { desktop: { width: 1280, height: 800 },
                    phone: { width: 390, height: 844, hasTouch: true, isMobile: true } };
const [firstPrompt, secondPrompt] = settings.prompts;
const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// The page in a new tab at `size`, noted in `seen`: every request, console errors,
// uncaught errors, CSP violations; then the page where it cannot run.
async function visit(size) {
  const seen = { requests: [], errors: [] };
  let watching = true; // until the page is made to fail
  const page = await browser.newPage();
  await page.setViewport(viewports[size]);
  page.on("request", (request) => watching && seen.requests.push(request.url()));
  page.on("console", (message) => {
    if (watching && message.type() === "error") seen.errors.push(message.text());
  });
  page.on("pageerror", (error) => watching && seen.errors.push(error.message));
  await page.evaluateOnNewDocument(() => document.addEventListener("securitypolicyviolation",
    (event) => console.error(`CSP: ${event.violatedDirective} ${event.blockedURI}`)));
  const text = () => page.$eval("#transcript", (element) => element.textContent);
  // What the program wrote: the transcript without what was typed.
  const output = () => page.$eval("#transcript", (element) => Array.from(element.childNodes)
    .filter((node) => node.nodeName !== "KBD").map((node) => node.textContent).join(""));
  const statusText = () => page.$eval("#status", (element) => element.textContent);
  // The terminal's rows as shown, each in full; and the spans that carry a style of
  // their own: colours, a link's underline, all but the cursor.
  const screen = () => page.$eval(".xterm-rows", (rows) => Array.from(rows.children)
    .map((row) => row.textContent.replace(/\u00a0/g, " ")));
  const lines = async () => (await screen()).map((row) => row.trimEnd());
  const styled = () => page.$$eval(".xterm-rows span[class]:not(.xterm-cursor)",
    (spans) => spans.map((span) => span.className));
  // The exit status, or null where the program has not ended within 10 s.
  const ended = () => page.waitForSelector("body[data-exit-status]", { timeout: 10000 })
    .then(() => page.$eval("body", (body) => Number(body.dataset.exitStatus)), () => null);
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
  async function chord(key) { // with Ctrl
    await page.keyboard.down("Control");
    await page.keyboard.press(key);
    await page.keyboard.up("Control");
  }
  async function run(program) {
    await page.focus(`button[data-program=${program}]`);
    await page.keyboard.press("Enter");
    if (program === "sumgauge") await waitFor(firstPrompt);
  }
  // Where the terminal's columns end and its box's content ends, and whether the page
  // scrolls sideways.
  const geometry = () => page.evaluate(() => {
    const box = document.getElementById("terminal");
    const screenBox = box.querySelector(".xterm-screen").getBoundingClientRect();
    const cols = Math.max(...Array.from(box.querySelector(".xterm-rows").children,
      (row) => row.textContent.length));
    return { boxRight: box.getBoundingClientRect().right
               - parseFloat(getComputedStyle(box).paddingRight),
             screenRight: screenBox.right, cellWidth: screenBox.width / cols,
             scrollWidth: document.documentElement.scrollWidth, width: window.innerWidth };
  });

  // The dialogue as a person has it: sumgauge starts with the page; each number is
  // typed once its prompt stands, the first with keys between its digits that the line
  // editing does not take. On a phone the terminal is tapped, elsewhere reached with Tab.
  // The time of the first prompt is taken in the page, from the start of navigation.
  await page.goto(settings.url);
  seen.firstPromptMs = await (await page.waitForFunction((prompt) => document
    .getElementById("transcript").textContent.endsWith(prompt)
    && performance.now(), { polling: "mutation", timeout: 10000 }, firstPrompt)).jsonValue();
  if (size === "phone") {
    await (await page.$("#terminal")).tap();
    seen.tapped = await page.evaluate(() => document.activeElement.className);
  } else {
    await tabTo(".xterm-helper-textarea");
  }
  await type("4");
  for (const key of ["ArrowUp", "ArrowLeft", "Escape", "F1"]) await page.keyboard.press(key);
  await type("5\n");
  await waitFor(secondPrompt).catch(() => {}); // judged by the transcript
  await type("30\n");
  seen.status = await ended();
  seen.transcript = await text();
  seen.screen = await lines();
  seen.names = await page.evaluate(() => {
    const input = document.querySelector(".xterm-helper-textarea");
    const log = document.getElementById("transcript");
    return { input: input.getAttribute("aria-label"), inputLang: input.closest("[lang]").lang,
             log: log.getAttribute("aria-label"), logLang: log.closest("[lang]").lang };
  });
  seen.english = await page.$$eval("[lang=en]", (spans) => spans.map((span) => span.textContent));
  seen.croatian = await page.evaluate(() => document.body.innerText);
  await page.screenshot({ path: settings.screenshots[size] });
  // Keys typed once the program has ended go nowhere; an echo would have reached the
  // screen within the pause.
  await type("7x\n");
  await sleep(300);
  seen.afterEnd = { transcript: await text(), screen: await lines() };
  // Tab leaves the terminal: the keyboard is not trapped there.
  await page.keyboard.press("Tab");
  seen.afterTerminal = await page.evaluate(() => document.activeElement.id);

  // Ctrl+C while sumgauge waits for a line, after a digit.
  await run("sumgauge");
  await type("4");
  await chord("c");
  seen.interrupted = { status: await ended(), transcript: await text(),
                       screen: (await lines()).filter(Boolean), said: await statusText() };

  // Pasted with Ctrl+V, once at each prompt: each text is copied from a text field of
  // its own, with Ctrl+C, so that the browser's own paste takes it.
  await run("sumgauge");
  for (const [i, pasted] of settings.pastes.entries()) {
    await page.evaluate((value) => {
      const field = Object.assign(document.createElement("textarea"), { id: "copied", value });
      document.body.append(field);
      field.select();
    }, pasted);
    await chord("c");
    await page.$eval("#copied", (field) => field.remove());
    await page.focus(".xterm-helper-textarea");
    await chord("v");
    if (i === 0) await waitFor(secondPrompt).catch(() => {}); // judged by the transcript
  }
  seen.pasted = { status: await ended(), transcript: await text(), screen: await screen(),
                  styled: await styled() };

  // The suite's dialogues, each from the button, pressed with the keyboard. An input
  // that does not end with a line end ends as in a console: Ctrl+D hands over the line
  // so far, and a second one, on the empty line, ends the input.
  seen.cases = [];
  for (const input of size === "desktop" ? settings.cases : []) {
    await run("sumgauge");
    await type(input);
    if (!input.endsWith("\n")) {
      await chord("d");
      await chord("d");
    }
    seen.cases.push({ input, status: await ended(), output: await output() });
  }

  // rangeprint's text, in the terminal's rows as fitted to the box, then once the
  // window has turned (a phone) or narrowed.
  await run("rangeprint");
  seen.rangeprint = { status: await ended(), output: await output(), screen: await screen(),
                      geometry: await geometry() };
  await page.setViewport(size === "phone" ? { ...viewports.phone, width: 844, height: 390 }
    : { ...viewports.desktop, width: 700 });
  await page.waitForFunction(() => {
    const box = document.getElementById("terminal");
    return box.querySelector(".xterm-screen").getBoundingClientRect().right
      <= box.getBoundingClientRect().right;
  }, { timeout: 5000 }).catch(() => {});
  await sleep(300);
  seen.resized = { screen: await screen(), geometry: await geometry() };
  watching = false;

  // Where the page cannot run: its modules missing on the server, and opened as a file,
  // where one browser lets it fetch them and so run.
  seen.unserved = {};
  for (const [where, url] of [["broken", settings.broken], ["file", settings.file]]) {
    await page.goto(url);
    await page.waitForFunction(() => document.querySelector("#status code")
      || document.getElementById("transcript").textContent, { timeout: 10000 });
    seen.unserved[where] = await page.$eval("#status", (element) => ({
      text: element.textContent, english: element.querySelector("[lang=en]").textContent,
      runs: document.getElementById("transcript").textContent !== "" }));
    if (where === "broken") { // a module that is there, and is no module
      await page.click("button[data-program=rangeprint]");
      await page.waitForFunction(() => !document.querySelector("#status code")
        && !document.getElementById("status").textContent.startsWith("Pokrećem"),
      { timeout: 10000 });
      seen.unserved.invalid = await statusText();
    }
  }

  // Without JavaScript: the page in a frame that the sandbox lets run no script, the
  // size of the window, in a document of the same origin without a CSP of its own.
  await page.setViewport(viewports[size]);
  await page.goto(new URL("THIRD-PARTY-NOTICES.txt", settings.url).href);
  seen.withoutScript = await page.evaluate((url) => new Promise((resolve) => {
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-same-origin");
    frame.setAttribute("style", "position: fixed; inset: 0; width: 100%; height: 100%; border: 0");
    frame.addEventListener("load", () => {
      const plain = frame.contentDocument;
      const main = plain.querySelector("main");
      const shown = (element) => element.getClientRects().length > 0;
      const said = main.firstElementChild.firstElementChild?.getBoundingClientRect();
      resolve({ first: main.firstElementChild.tagName,
                saidAboveHeading: Boolean(said && said.height > 0
                  && said.bottom <= main.querySelector("h1").getBoundingClientRect().top),
                shown: ["button", "#terminal", "#status", "#transcript"].filter((selector) =>
                  Array.from(plain.querySelectorAll(selector)).some(shown)) });
    });
    frame.src = url;
    document.body.append(frame);
  }), settings.url);
  await page.close();
  return seen;
}

const seen = {};
try {
  for (const size of ["desktop", "phone"]) seen[size] = await visit(size);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(seen));
