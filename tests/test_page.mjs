// The page in a real browser, Debian's Chromium or Firefox ESR (over WebDriver BiDi),
// driven by puppeteer-core with the keyboard (a tap on a phone) in a desktop's window and
// a small phone's, served from 127.0.0.1; and the page's Content-Security-Policy:
//
//     node test_page.mjs chromium|firefox SITE NPM SCREENSHOT PYTHON
//
// SITE is the staged page, NPM the folder whose node_modules holds puppeteer-core,
// SCREENSHOT the PNG of the desktop's window after the first dialogue, and with -phone
// before its suffix, the phone's. PYTHON reads the programs' texts from their own tests.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { delimiter, extname, join } from "node:path";
import test from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath, pathToFileURL } from "node:url";

const [BROWSER, SITE, NPM, SCREENSHOT, PYTHON] = process.argv.slice(2);
const { P1, P2, SMALL, JUST_RIGHT, RANGE, DIALOGUES } = JSON.parse(execFileSync(PYTHON, [
  "-c", `import json, test_rangeprint, test_sumgauge as s
print(json.dumps({"P1": s.PROMPT_1, "P2": s.PROMPT_2, "SMALL": s.SMALL,
                  "JUST_RIGHT": s.JUST_RIGHT, "RANGE": test_rangeprint.EXPECTED,
                  "DIALOGUES": s.Dialogue.CASES}, default=bytes.decode))`,
], { cwd: fileURLToPath(new URL(".", import.meta.url)) }));  // Node 18 has no dirname
// Without the driver (npm could not install it, offline) or the browser, the browser's
// tests are skipped, saying why; in CI (CI set) they fail.
const BROWSERS = { chromium: ["chromium", "chrome"], firefox: ["firefox-esr", "firefox"] };
const [COMMAND, KIND] = BROWSERS[BROWSER];
const EXECUTABLE = process.env.PATH.split(delimiter).map((folder) => join(folder, COMMAND))
  .find(existsSync);
const LACKING = !existsSync(join(NPM, "node_modules", "puppeteer-core"))
  ? "puppeteer-core, the browser's driver, is not installed: npm could not install it (offline?)"
  : !EXECUTABLE && `${COMMAND} is needed to load the page, and it is not on the PATH`;

const VIEWPORTS = { desktop: { width: 1280, height: 800 },
  phone: { width: 360, height: 640, hasTouch: true, isMobile: true } };
// The window once it has turned (a phone) or narrowed.
const TURNED = { desktop: { width: 700 }, phone: { width: 640, height: 360 } };
// A line edited as it is typed (keys as the step "type" types them), what the screen shows
// of it and the program reads, and the program's verdict on that number and 0.
const EDITS = {
  "Backspace across wrapped rows": [`5${"0".repeat(100)}${"\b".repeat(100)}`, "5", SMALL],
  "Backspace over a wide character": ["1中\b2", "12", JUST_RIGHT],
  "Backspace over an emoji of five parts": ["1\u{1f468}\u200d\u{1f469}\u200d\u{1f467}\b2", "12",
    JUST_RIGHT],
  "Ctrl+U, the line": ["99\x1512", "12", JUST_RIGHT],
  "Ctrl+W, the last word": ["12 99  \x17", "12 ", JUST_RIGHT],
  "typed across a narrowing and widening of the window": [
    [["type", "4"], ["view", { width: 200 }], ["view", {}], ["type", "5"]], "45", JUST_RIGHT],
};
const FILE_SERVER = ["python3 -m http.server", "py -m http.server"];

const words = (text) => text.split(/\s+/).filter(Boolean).join(" ");
// The lines of a text that are not blank, as the terminal's rows show them.
const lines = (text) => text.split("\n").filter((line) => line.trim()).map((l) => l.trimEnd());
// The words of a text whose lines wrap, as the terminal's rows, one after the other, show it.
const wrapped = (text) => words(text.replaceAll("\n", ""));

// A scenario that starts `program` with its button: the terminal is then in view.
function run(program, steps, expected) {
  const end = "exit" in expected ? [["end"]] : [];
  return [[["run", program], ...steps, ...end], { terminalInView: true, ...expected }];
}

// Each scenario's name, its steps (see `visit`) and what the page then shows (see `look`,
// and `judge` for the texts and "fits"), run one after the other on the same tab.
function scenarios(size) {
  const typed = `${P1}45\n${P2}30\n${JUST_RIGHT}`;
  const interrupted = `${P1}4^C\n`;
  // Pasted at the two prompts, and what of it the program and the screen get: no control
  // character, neither C0 nor C1, such as CSI (U+009B) that would clear the screen, or OSC
  // (U+009D) that would make a link.
  const pasted = `${P1}45\n${P2}32J[31m8;;javascript:alert(1)hi8;;0\n${JUST_RIGHT}`;
  const table = {
    // The names in Croatian alone, which the page's language is; the phone's ordinary
    // keyboard; the texts that tell how to use the page.
    "loaded": [[], { transcript: P1, terminalInView: true, rows: lines(P1),
      title: "konzola: sumgauge i rangeprint u pregledniku",
      names: { input: "Unos u terminal", inputLang: "hr", inputmode: null,
        log: "Zapis rada u terminalu", logLang: "hr", group: "Pokreni program" },
      shows: ["Dva mala programa za konzolu ovdje rade u pregledniku, jednako kao u konzoli.",
        "Decimalni dio odvaja se točkom: »40.5«, a ne »40,5«.",
        "Use a decimal point: 40.5, not 40,5.",
        "Tipkom Tab prelazite iz terminala na ostatak stranice.",
        "Za rad ove stranice potreban je JavaScript."] }],
    // 45 and Enter once the first prompt stands, then 30: the arrows up and left, Escape
    // and F1 between 4 and 5 leave no trace. A phone's user taps the terminal.
    "typed": [[["focus"], ["type", "4"], ["keys", "ArrowUp", "ArrowLeft", "Escape", "F1"],
      ["type", "5\n"], ["wait", P2], ["type", "30\n"], ["end"], ["screenshot"]],
    { transcript: typed, exit: 0, focused: "xterm-helper-textarea", rows: lines(typed) }],
    // Keys once the program has ended go nowhere; Tab leaves the terminal.
    "after the end": [[["type", "7x\n"], ["sleep", 300], ["keys", "Tab"]],
      { transcript: typed, focused: "transcript", rows: lines(typed) }],
    "Ctrl+C": run("sumgauge", [["type", "4\x03"]], { transcript: interrupted, exit: 130,
      rows: lines(interrupted), says: ["Program sumgauge završio je s izlaznim statusom 130",
        "sumgauge has ended with exit status 130"] }),
    // Nothing of a paste has a colour or a link's underline.
    "pasted": run("sumgauge", [["paste", "45\n"], ["wait", P2],
      ["paste", "3\x9b2J\x1b[31m\x9d8;;javascript:alert(1)\x9chi\x9d8;;\x9c\x070\n"]],
    { transcript: pasted, exit: 0, styled: [], words: wrapped(pasted) }),
    // Started again while the terminal still draws the last run's long line.
    "run anew": run("sumgauge", [["paste", "9".repeat(20000)], ["type", "\n"],
      ["run", "sumgauge"], ["sleep", 500]], { transcript: P1, rows: lines(P1) }),
  };
  for (const [name, [keys, line, verdict]] of Object.entries(EDITS)) {
    const steps = typeof keys === "string" ? [["type", keys]] : keys;
    const read = `${P1}${line}\n${P2}0\n${verdict}`;
    table[`${name}: as typed`] = run("sumgauge", steps, { rows: lines(P1 + line) });
    table[`${name}: as read`] = [[["type", "\n0\n"], ["end"]],
      { transcript: read, exit: 0, rows: lines(read) }];
  }
  // The suite's dialogues, in the desktop's window. An input that does not end with a
  // line end ends as in a console: Ctrl+D hands over the line so far, and a second one, on
  // the empty line, ends the input.
  for (const [given, verdict] of size === "desktop" ? DIALOGUES : []) {
    const ending = given.endsWith("\n") ? "" : "\x04\x04";
    table[`dialogue ${JSON.stringify(given)}`] = run("sumgauge", [["type", given + ending]],
      { output: P1 + P2 + verdict, exit: 0 });
  }
  Object.assign(table, {
    "rangeprint": run("rangeprint", [], { output: RANGE, exit: 0, words: wrapped(RANGE),
      fits: true }),
    "turned": [[["view", TURNED[size]]], { output: RANGE, words: wrapped(RANGE), fits: true }],
    // Where the page cannot run: a module missing, one that is no module, and the page
    // opened as a file: how to serve it, or, where Firefox fetches the modules beside it,
    // it runs.
    "missing": [[["goto", "broken"]], { statusInView: true, said: "Program se ne može "
      + "učitati: sumgauge.wasm, HTTP 404. (the program cannot be loaded: sumgauge.wasm, "
      + "HTTP 404.)" }],
    "no module": [[["run", "rangeprint"], ["settled"]],
      { statusInView: true, croatian: ["Pogreška: "], english: ["error: "] }],
    "file": [[["goto", "file"]], BROWSER === "firefox" ? { says: [" radi. "] }
      : { statusInView: true,
        croatian: ["poslužitelja statičkih datoteka", ...FILE_SERVER,
          "(na Windowsu: py -m http.server)"],
        english: ["static file server", ...FILE_SERVER, "(on Windows: py -m http.server)"] }],
  });
  return table;
}

// The staged page at /page/, and at /broken/ the same page with sumgauge's module missing
// and rangeprint's no module.
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm" };
const BROKEN = { "sumgauge.wasm": null, "rangeprint.wasm": "no module" };
const server = createServer(async (request, response) => {
  const { pathname } = new URL(request.url, "http://127.0.0.1");
  const [, folder, name] = /^\/(page|broken)\/(.*)$/.exec(pathname) ?? [];
  const file = decodeURIComponent(name || "index.html");
  let body = folder === "broken" ? BROKEN[file] : undefined;
  if (body === undefined && folder) body = await readFile(join(SITE, file)).catch(() => null);
  if (!body) return response.writeHead(404).end();
  return response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "text/plain" })
    .end(body);
});
const urls = {};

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
    said: status.textContent, english: status.querySelector("[lang=en]")?.textContent ?? "",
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

// What the page shows (see `look`) against what is expected of it: the same, where
// "rows" are the terminal's rows that are not blank, "words" its words; "says",
// "croatian", "english", "shows": texts in the status line, its two parts, the page; and
// "fits": the terminal's columns fit its box. Wherever the terminal has the focus, it
// shows nothing after the cursor.
function judge(shown, expected) {
  const seen = { ...shown, rows: lines(shown.screen.join("\n")), words: words(shown.screen
    .join("")), says: words(shown.said), english: words(shown.english), shows: words(shown
    .text), croatian: words(shown.said.replaceAll(shown.english, "")) };
  for (const [key, value] of Object.entries(expected)) {
    if (key === "fits") {
      // The columns fill the box, and no more: beside them, less than two columns and the
      // scroll bar's 14 px; the page never scrolls sideways.
      const box = shown.geometry;
      assert.ok(box.scrollWidth <= box.width, `scrolls sideways: ${box.scrollWidth}`);
      const gap = box.boxRight - box.screenRight;
      assert.ok(gap >= 0 && gap < 14 + 2 * box.cellWidth, `beside the columns: ${gap} px`);
    } else if (["says", "croatian", "english", "shows"].includes(key)) {
      for (const part of value) assert.ok(seen[key].includes(part), `${key}: ${part}`);
    } else {
      assert.deepEqual(seen[key], value, key);
    }
  }
  if (shown.focused === "xterm-helper-textarea") assert.equal(shown.fromCursor?.trim(), "");
}

const KEYS = { "\n": ["Enter"], "\b": ["Backspace"], "\x03": ["Control", "c"],
  "\x04": ["Control", "d"], "\x15": ["Control", "u"], "\x17": ["Control", "w"] };

// Without JavaScript: the page in a frame that the sandbox lets run no script, the size of
// the window, in a document of the same origin without a CSP of its own; what it shows.
const withoutScript = (url) => new Promise((resolve) => {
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
});

// The scenarios at `size`, each a test of `t`, in a new tab, which notes every request and
// console error while the page is served whole, uncaught errors and CSP violations always.
async function visit(t, browser, size) {
  let served = true;
  const requests = [], errors = [];
  const page = await browser.newPage();
  await page.setViewport(VIEWPORTS[size]);
  page.on("request", (request) => served && requests.push(request.url()));
  page.on("console", (message) => {
    if (served && message.type() === "error") errors.push(message.text());
  });
  page.on("pageerror", (error) => errors.push(error.message));
  await page.evaluateOnNewDocument(() => document.addEventListener("securitypolicyviolation",
    (event) => console.error(`CSP: ${event.violatedDirective} ${event.blockedURI}`)));
  async function press(...names) { // together
    for (const name of names) await page.keyboard.down(name);
    for (const name of names.reverse()) await page.keyboard.up(name);
  }
  // The steps of a scenario, each a list:
  //   ["type", TEXT]     each character as a key; "\n" Enter, "\b" Backspace, and Ctrl+C,
  //                      D, U and W as \x03, \x04, \x15 and \x17
  //   ["keys", KEY...]   keys by name
  //   ["paste", TEXT]    copied from a text field with Ctrl+C, pasted with Ctrl+V
  //   ["focus"]          the terminal: a tap on a phone, Tab elsewhere
  //   ["run", PROGRAM]   its button, pressed with the keyboard from the page's bottom
  //   ["wait", TEXT]     until the dialogue ends with TEXT
  //   ["end"]            until the program has ended
  //   ["view", SIZES]    the window resized: the viewport with these sizes changed
  //   ["goto", URL]      a URL of `urls`, whose page is not served whole, then "settled"
  //   ["settled"]        until the page has started its program or failed
  //   ["sleep", MS], ["screenshot"]
  const steps = {
    async type(text) {
      for (const character of text) {
        if (KEYS[character]) await press(...KEYS[character]);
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
      if (program === "sumgauge") await steps.wait(P1);
    },
    wait: (ending) => page.waitForFunction((wanted) => document.getElementById("transcript")
      .textContent.endsWith(wanted), { timeout: 10000 }, ending)
      .catch(() => {}), // judged by what the page shows
    end: () => page.waitForSelector("body[data-exit-status]", { timeout: 10000 })
      .catch(() => {}),
    async view(sizes) {
      await page.setViewport({ ...VIEWPORTS[size], ...sizes });
      await sleep(500); // for the terminal to follow its box
    },
    async goto(url) {
      served = false;
      await page.goto(urls[url]);
      await steps.settled();
    },
    settled: () => page.waitForFunction(() => !/^(Učitavanje|Pokrećem)/u
      .test(document.getElementById("status").textContent), { timeout: 10000 }),
    sleep,
    screenshot: () => page.screenshot({ path: size === "phone"
      ? SCREENSHOT.replace(/(\.[^.]*)?$/, "-phone$1") : SCREENSHOT }),
  };

  // sumgauge starts with the page.
  await page.goto(urls.served);
  await steps.wait(P1);
  for (const [name, [scenario, expected]] of Object.entries(scenarios(size))) {
    await t.test(name, async () => {
      for (const [step, ...values] of scenario) await steps[step](...values);
      // Once the terminal has drawn all that was written to it.
      await sleep(100);
      await page.evaluate(() => new Promise((drawn) => {
        requestAnimationFrame(() => requestAnimationFrame(drawn));
      }));
      judge(await page.evaluate(look), expected);
    });
  }
  // Only the page's own files, and data: URLs, which are no request to any host. Each
  // module once; sumgauge preloaded, asked for before the terminal's script.
  await t.test("requests", () => {
    const own = (file) => `${urls.served}${file}`;
    const elsewhere = requests.filter((url) => !url.startsWith(own("")) && !/^data:/.test(url));
    assert.deepEqual(elsewhere, []);
    for (const program of ["sumgauge", "rangeprint"]) {
      assert.equal(requests.filter((url) => url === own(`${program}.wasm`)).length, 1, program);
    }
    assert.ok(requests.indexOf(own("sumgauge.wasm")) < requests.indexOf(own("xterm.js")));
  });
  // No uncaught error, whatever fails; no console error while the page is served whole; a
  // CSP violation is reported as one.
  await t.test("no error", () => assert.deepEqual(errors, []));
  // The <noscript> text first; nothing that needs a script shows.
  await t.test("without JavaScript", async () => {
    await page.setViewport(VIEWPORTS[size]);
    await page.goto(new URL("THIRD-PARTY-NOTICES.txt", urls.served).href);
    assert.deepEqual(await page.evaluate(withoutScript, urls.served),
      { first: "NOSCRIPT", saidAboveHeading: true, shown: [] });
  });
  await page.close();
}

test(BROWSER, { skip: !process.env.CI && LACKING }, async (t) => {
  assert.ok(!LACKING, LACKING);
  await new Promise((listening) => { server.listen(0, "127.0.0.1", listening).unref(); });
  urls.served = `http://127.0.0.1:${server.address().port}/page/`;
  urls.broken = new URL("../broken/", urls.served).href;
  urls.file = pathToFileURL(join(SITE, "index.html")).href;
  const puppeteer = createRequire(join(NPM, "package.json"))("puppeteer-core");
  const browser = await puppeteer.launch({ browser: KIND, executablePath: EXECUTABLE,
    headless: true, args: KIND === "chrome" ? ["--no-sandbox", "--disable-gpu",
      "--disable-quic", "--disable-component-update"] : [] });
  try {
    for (const size of Object.keys(VIEWPORTS)) await t.test(size, (t) => visit(t, browser, size));
  } finally {
    await browser.close();
  }
});

// The page's Content-Security-Policy is the one the page means: scripts from its own
// origin alone, WebAssembly compiled but no text evaluated, no inline style but the hashed
// ones that xterm.js adds, and nothing else allowed.
test("Content-Security-Policy", async () => {
  const page = await readFile(join(SITE, "index.html"), "utf8");
  const policy = /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(page)[1];
  assert.equal(policy.replace(/( 'sha256-[A-Za-z0-9+/]{43}=')+;/, " HASHES;"),
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' HASHES; "
    + "connect-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'");
});
