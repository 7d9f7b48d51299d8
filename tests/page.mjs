// Drives the page in a real browser, with the keyboard (a tap on a phone), and writes what
// it saw as JSON on standard output, for a desktop's window and a phone's;
// tests/test_page.py judges it.
//
//     node page.mjs SETTINGS-JSON
//
// SETTINGS: urls: {served, broken (the same page whose modules cannot be had), file (the
// staged index.html as a file: URL)}, browser ("chrome" or "firefox"), executable, npm
// (the folder whose node_modules holds puppeteer-core), viewports: {SIZE: viewport},
// screenshots: {SIZE: PNG to write}, prompt: sumgauge's first, and scenarios: {SIZE:
// [[name, steps]]}, run one after the other on the same tab, each step a list:
//   ["type", TEXT]     each character as a key; "\n" Enter, "\b" Backspace, and Ctrl+C,
//                      D, U and W as \x03, \x04, \x15 and \x17
//   ["keys", KEY...]   keys by name
//   ["paste", TEXT]    copied from a text field with Ctrl+C, pasted with Ctrl+V
//   ["focus"]          the terminal: a tap on a phone, Tab elsewhere
//   ["run", PROGRAM]   its button, pressed with the keyboard from the page's bottom
//   ["wait", TEXT]     until the dialogue ends with TEXT
//   ["end"]            until the program has ended
//   ["view", SIZES]    the window resized: the viewport with these sizes changed
//   ["goto", URL]      a URL of urls, then "settled"
//   ["settled"]        until the page has started its program or failed
//   ["sleep", MS], ["screenshot"]
// Each scenario's result is what the page shows after its steps.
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
const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });
const keys = { "\n": ["Enter"], "\b": ["Backspace"], "\x03": ["Control", "c"],
  "\x04": ["Control", "d"], "\x15": ["Control", "u"], "\x17": ["Control", "w"] };

// What the page shows: the dialogue as text, and what of it the program wrote (all but
// what was typed); the terminal's rows, each in full, the spans that carry a style of
// their own (colours, a link's underline, all but the cursor), and the text from the
// cursor on; the status line and its English part; the exit status;
// what has the focus; whether the terminal and the status line stand within the window;
// where the terminal's columns end and its box's content ends, and whether the page
// scrolls sideways; the title, the names of the input field, the log and the buttons'
// group, and the page's text, the <noscript> text after it.
const look = () => {
  const box = document.getElementById("terminal");
  const transcript = document.getElementById("transcript");
  const rowElements = Array.from(box.querySelector(".xterm-rows").children);
  const rows = rowElements.map((row) => row.textContent.replace(/\u00a0/g, " "));
  const cursor = box.querySelector(".xterm-cursor");
  const before = document.createRange();
  if (cursor) {
    before.setStart(cursor.parentNode, 0);
    before.setEndBefore(cursor);
  }
  const inView = (element) => {
    const { top, bottom } = element.getBoundingClientRect();
    return top >= -1 && bottom <= window.innerHeight + 1;
  };
  const screen = box.querySelector(".xterm-screen").getBoundingClientRect();
  const cols = Math.max(...rows.map((row) => row.length));
  const status = document.getElementById("status");
  const input = box.querySelector(".xterm-helper-textarea");
  return {
    transcript: transcript.textContent,
    output: Array.from(transcript.childNodes).filter((node) => node.nodeName !== "KBD")
      .map((node) => node.textContent).join(""),
    screen: rows,
    styled: Array.from(box.querySelectorAll(".xterm-rows span[class]:not(.xterm-cursor)"),
      (span) => span.className),
    fromCursor: cursor && rows.slice(rowElements.indexOf(cursor.parentNode)).join("")
      .slice(before.toString().length),
    said: status.textContent, english: status.querySelector("[lang=en]")?.textContent,
    exit: document.body.dataset.exitStatus === undefined ? null
      : Number(document.body.dataset.exitStatus),
    focused: document.activeElement.className || document.activeElement.id,
    terminalInView: inView(box), statusInView: inView(status),
    title: document.title, text: document.body.innerText + document.querySelector("noscript")
      .textContent,
    names: { input: input.getAttribute("aria-label"), inputLang: input.closest("[lang]").lang,
             inputmode: input.getAttribute("inputmode"), log: transcript.getAttribute(
               "aria-label"), logLang: transcript.closest("[lang]").lang,
             group: document.querySelector("[role=group]").getAttribute("aria-label") },
    geometry: { boxRight: box.getBoundingClientRect().right
                  - parseFloat(getComputedStyle(box).paddingRight),
                screenRight: screen.right, cellWidth: screen.width / cols,
                scrollWidth: document.documentElement.scrollWidth, width: window.innerWidth },
  };
};

// The page in a new tab at `size`, noted in `seen`: every request, console errors while
// the page is served whole, uncaught errors and CSP violations always.
async function visit(size) {
  const seen = { requests: [], errors: [], scenarios: {} };
  let served = true;
  const page = await browser.newPage();
  await page.setViewport(settings.viewports[size]);
  page.on("request", (request) => served && seen.requests.push(request.url()));
  page.on("console", (message) => {
    if (served && message.type() === "error") seen.errors.push(message.text());
  });
  page.on("pageerror", (error) => seen.errors.push(error.message));
  await page.evaluateOnNewDocument(() => document.addEventListener("securitypolicyviolation",
    (event) => console.error(`CSP: ${event.violatedDirective} ${event.blockedURI}`)));
  const waitFor = (ending) => page.waitForFunction((wanted) => document
    .getElementById("transcript").textContent.endsWith(wanted), { timeout: 10000 }, ending)
    .catch(() => {}); // judged by what the page shows
  async function press(...names) { // together
    for (const name of names) await page.keyboard.down(name);
    for (const name of names.reverse()) await page.keyboard.up(name);
  }
  const steps = {
    async type(text) {
      for (const character of text) {
        if (keys[character]) await press(...keys[character]);
        else await page.keyboard.sendCharacter(character);
      }
    },
    async keys(...names) {
      for (const name of names) await page.keyboard.press(name);
    },
    async paste(text) {
      await page.evaluate((value) => {
        const field = Object.assign(document.createElement("textarea"), { id: "copied", value });
        document.body.append(field);
        field.select();
      }, text);
      await press("Control", "c");
      await page.$eval("#copied", (field) => field.remove());
      await page.focus(".xterm-helper-textarea");
      await press("Control", "v");
    },
    async focus() {
      if (size === "phone") return (await page.$("#terminal")).tap();
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press("Tab");
        if (await page.evaluate(() => document.activeElement.matches(".xterm-helper-textarea"))) {
          return undefined;
        }
      }
      throw new Error("Tab never reached the terminal");
    },
    async run(program) {
      await page.focus(`button[data-program=${program}]`);
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      await page.keyboard.press("Enter");
      if (program === "sumgauge") await waitFor(settings.prompt);
    },
    wait: waitFor,
    end: () => page.waitForSelector("body[data-exit-status]", { timeout: 10000 })
      .catch(() => {}),
    async view(sizes) {
      await page.setViewport({ ...settings.viewports[size], ...sizes });
      await sleep(500); // for the terminal to follow its box
    },
    async goto(url) {
      served = false;
      await page.goto(settings.urls[url]);
      await steps.settled();
    },
    settled: () => page.waitForFunction(() => !/^(Učitavanje|Pokrećem)/u
      .test(document.getElementById("status").textContent), { timeout: 10000 }),
    sleep,
    screenshot: () => page.screenshot({ path: settings.screenshots[size] }),
  };

  // sumgauge starts with the page.
  await page.goto(settings.urls.served);
  await waitFor(settings.prompt);
  for (const [name, scenario] of settings.scenarios[size]) {
    for (const [step, ...values] of scenario) await steps[step](...values);
    // Once the terminal has drawn all that was written to it.
    await sleep(100);
    await page.evaluate(() => new Promise((drawn) => {
      requestAnimationFrame(() => requestAnimationFrame(drawn));
    }));
    seen.scenarios[name] = await page.evaluate(look);
  }

  // Without JavaScript: the page in a frame that the sandbox lets run no script, the
  // size of the window, in a document of the same origin without a CSP of its own.
  await page.setViewport(settings.viewports[size]);
  await page.goto(new URL("THIRD-PARTY-NOTICES.txt", settings.urls.served).href);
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
  }), settings.urls.served);
  await page.close();
  return seen;
}

const seen = {};
try {
  for (const size of Object.keys(settings.viewports)) seen[size] = await visit(size);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(seen));
