// Runs sumgauge and rangeprint, built for WASI, in a terminal on the page.
//
// The modules import a few functions of WASI's preview 1, which are given here: the
// standard streams go to the terminal and come from it. A browser cannot block while it
// waits for a line, so the modules are built with binaryen's Asyncify: when the program
// reads and no line has been typed, fd_read unwinds the program's stack into a buffer
// and returns to the page; once a line is typed, the page rewinds the stack and the same
// fd_read is called again, now with input.
//
// Each module is fetched once. index.html preloads sumgauge, which starts with the page,
// so that its first prompt does not wait for the terminal's script; rangeprint follows,
// not to share the bandwidth with it.
"use strict";

const errno = { success: 0, badf: 8, spipe: 70 };
const characterDevice = 2;
const rights = 0x42n; // fd_read and fd_write, without fd_seek and fd_tell: a terminal
const asyncify = { unwinding: 1, rewinding: 2 }; // what asyncify_get_state() says

class Exit {
  constructor(status) { this.status = status; }
}

// A module that the page could not fetch: the page is opened from a file, or its server
// lacks the module. The message names the file and why.
class NotServed extends Error {}

async function load(program) {
  const url = `${program}.wasm`;
  const response = await fetch(url).catch((error) => {
    throw new NotServed(`${url}, ${error.message}`);
  });
  if (!response.ok) throw new NotServed(`${url}, HTTP ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

const modules = { sumgauge: load("sumgauge") };
const loadRangeprint = () => load("rangeprint");
modules.rangeprint = modules.sumgauge.then(loadRangeprint, loadRangeprint);
modules.rangeprint.catch(() => {}); // reported when rangeprint is started, if ever

// Runs the compiled `module` to its end; `io.write(fd, bytes)` takes its output and
// `io.read()` gives a promise of the next bytes of input, empty at the end of input.
// Returns the exit status, or null where `io.stopped()` says the run was given up.
async function runWasi(module, io) {
  let pending = new Uint8Array(0);
  const memory = () => new DataView(instance.exports.memory.buffer);
  const bytes = () => new Uint8Array(instance.exports.memory.buffer);
  const iovecs = (iovs, count) => Array.from({ length: count }, (_, i) => [
    memory().getUint32(iovs + 8 * i, true), memory().getUint32(iovs + 8 * i + 4, true)]);
  // A call that succeeds with a 32-bit `value` for the program at `address`.
  const succeed = (address, value) => {
    memory().setUint32(address, value, true);
    return errno.success;
  };

  const wasi = {
    fd_write(fd, iovs, count, written) {
      if (fd !== 1 && fd !== 2) return errno.badf;
      let total = 0;
      for (const [start, length] of iovecs(iovs, count)) {
        io.write(fd, bytes().slice(start, start + length));
        total += length;
      }
      return succeed(written, total);
    },
    fd_read(fd, iovs, count, read) {
      if (instance.exports.asyncify_get_state() === asyncify.rewinding) {
        instance.exports.asyncify_stop_rewind();
      }
      if (fd !== 0) return errno.badf;
      if (pending === null) return succeed(read, 0); // the end of input
      if (pending.length === 0) {
        memory().setUint32(stack, stack + 8, true);
        memory().setUint32(stack + 4, stack + 65536, true);
        instance.exports.asyncify_start_unwind(stack);
        return errno.success; // not seen: the program's stack is unwound
      }
      let total = 0;
      for (const [start, length] of iovecs(iovs, count)) {
        const part = pending.subarray(0, length);
        bytes().set(part, start);
        pending = pending.subarray(part.length);
        total += part.length;
      }
      return succeed(read, total);
    },
    fd_fdstat_get(fd, stat) {
      if (fd > 2) return errno.badf;
      new Uint8Array(instance.exports.memory.buffer, stat, 24).fill(0);
      memory().setUint8(stat, characterDevice);
      memory().setBigUint64(stat + 8, rights, true);
      return errno.success;
    },
    fd_seek: () => errno.spipe,
    fd_close: () => errno.success,
    environ_sizes_get(count, size) {
      succeed(count, 0);
      return succeed(size, 0);
    },
    environ_get: () => errno.success,
    proc_exit(status) { throw new Exit(status); },
  };

  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi });
  // Where Asyncify keeps the unwound stack: a page of its own, which malloc never hands out.
  const stack = instance.exports.memory.grow(1) * 65536;
  for (;;) {
    try {
      instance.exports._start();
    } catch (error) {
      if (error instanceof Exit) return error.status;
      throw error;
    }
    if (instance.exports.asyncify_get_state() !== asyncify.unwinding) return 0;
    instance.exports.asyncify_stop_unwind();
    const input = await io.read();
    if (io.stopped()) return null;
    pending = input.length ? input : null;
    instance.exports.asyncify_start_rewind(stack);
  }
}

// The page: a terminal that echoes what is typed, as a console's line discipline does,
// and hands the program a line at a time; the dialogue as text in a live region.
// The terminal shows that text and the line being typed, and nothing else: it is drawn
// anew from them at each change and whenever its columns and rows, which follow its box,
// change. What it shows is so what the program reads, however the line wraps and however
// wide its characters are. Its options are part of the text of the style elements that
// xterm.js adds, which index.html's CSP allows by their hashes.
Terminal.strings.promptLabel = "Unos u terminal";
const terminal = new Terminal({ cols: 80, rows: 10, convertEol: true, cursorBlink: true,
                                fontFamily: "monospace", fontSize: 16 });
const fit = new FitAddon.FitAddon();
terminal.loadAddon(fit);
const box = document.getElementById("terminal");
// The input field keeps the phone's ordinary keyboard, without inputmode="decimal": a
// Croatian phone's decimal keypad offers a comma, which the programs do not read as the
// decimal point.
terminal.open(box);
new ResizeObserver(() => fit.fit()).observe(box);
// Tab and Shift+Tab move the focus, as everywhere else on the page. Ctrl+V and Cmd+V go
// to the browser, which pastes, as in any text field, where xterm.js would send ^V.
terminal.attachCustomKeyEventHandler((event) => !(event.key === "Tab"
  || ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "v")));
const transcript = document.getElementById("transcript");
const status = document.getElementById("status");
const encoder = new TextEncoder();
const decoder = new TextDecoder();
// A control character, C0 or C1, that the line editing below does not handle: typed or
// pasted, it reaches neither the program nor the screen, where it would be a command to
// the terminal.
const control = /[\0-\x1f\x7f-\x9f]/u;
// A key that xterm.js sends as an escape sequence, such as an arrow, F1, Escape or Alt
// with a letter, has no meaning in this line editing: it is dropped whole.
const key = /^\x1b(?:\[[\d;?]*[@-~]|O.|.)?$/su;
let run = 0; // the number of the current run; an older one is given up
// Whether the current run takes input: not once it has ended, or Ctrl+C has interrupted it.
let reading = false;
let line = ""; // being typed
let lines = null; // a reader of the lines typed in the current run and not yet read
let feed = null; // which adds a line to them

// The status line.
function say(croatian, english) {
  status.replaceChildren(`${croatian} `, Object.assign(document.createElement("span"),
    { lang: "en", textContent: `(${english})` }));
}

// The terminal anew, in one write after those before it: a full reset (RIS), the text.
function draw() {
  terminal.write(`\x1bc${transcript.textContent}${line}`);
}
terminal.onResize(draw);

function show(text) {
  transcript.append(text); // a new text node, which a screen reader reads on its own
  draw();
}

// Drops what is typed and not yet read, and ends the program's wait for a line, if it
// waits, with the end of input.
function dropInput() {
  line = "";
  lines?.cancel();
  lines = new ReadableStream({ start(controller) { feed = controller; } }).getReader();
}

// A typed line goes into the transcript as a <kbd> element: what the user typed.
function typed(text) {
  transcript.append(Object.assign(document.createElement("kbd"), { textContent: text }));
}

const graphemes = new Intl.Segmenter();

terminal.onData((data) => {
  if (!reading || key.test(data)) return;
  for (const character of data) {
    if (character === "\r" || character === "\n" || character === "\x04") {
      // The line, or, at Ctrl+D, as in a console: the line so far without a line end,
      // or, on an empty line, the end of input.
      const text = character === "\x04" ? line : `${line}\n`;
      if (text) typed(text);
      feed.enqueue(encoder.encode(text));
      line = "";
    } else if (character === "\x7f" || character === "\b") {
      // The last character as the user sees it: a base with its marks, or an emoji of
      // several parts joined.
      line = Array.from(graphemes.segment(line), (part) => part.segment).slice(0, -1).join("");
    } else if (character === "\x15") { // Ctrl+U: the whole line
      line = "";
    } else if (character === "\x17") { // Ctrl+W: the last word and the blanks after it
      line = line.replace(/\S*\s*$/u, "");
    } else if (character === "\x03") {
      // Ctrl+C, as in a console: ^C, and the program ends as SIGINT ends it.
      typed(`${line}^C\n`);
      reading = false;
      dropInput();
      break;
    } else if (character === "\t" || !control.test(character)) {
      line += character;
    }
  }
  draw();
});

async function start(program) {
  const number = ++run;
  dropInput();
  reading = true;
  transcript.replaceChildren();
  draw();
  box.hidden = false;
  box.scrollIntoView({ block: "nearest" });
  delete document.body.dataset.exitStatus;
  say(`Pokrećem ${program}…`, `starting ${program}…`);
  let exitStatus = null;
  try {
    const module = await modules[program];
    // Unless another run has started, or Ctrl+C has come, while the module loaded.
    if (number === run && reading) {
      say(`Program ${program} radi.`, `${program} is running.`);
      exitStatus = await runWasi(module, {
        write: (fd, bytes) => number === run && show(decoder.decode(bytes, { stream: true })),
        read: () => lines.read().then(({ value }) => value ?? new Uint8Array(0)),
        stopped: () => number !== run || !reading,
      });
    }
    if (number !== run) return;
    if (!reading) exitStatus = 128 + 2; // as a shell gives a program that SIGINT ended
  } catch (error) {
    if (number !== run) return;
    reading = false;
    if (error instanceof NotServed && location.protocol === "file:") {
      say("Program se ne može učitati: preglednik ne dohvaća datoteke stranice otvorene "
        + "izravno iz mape. Otvorite je preko poslužitelja statičkih datoteka, npr. "
        + "Pythonova: u mapi stranice pokrenite python3 -m http.server (na Windowsu: "
        + "py -m http.server) pa otvorite http://localhost:8000/.",
      "the program cannot be loaded: the browser does not fetch the files of a page "
        + "opened straight from its folder. Open it through a static file server, such as "
        + "Python's: in the page's folder run python3 -m http.server (on Windows: "
        + `py -m http.server), then open http://localhost:8000/. ${error.message}`);
    } else if (error instanceof NotServed) {
      say(`Program se ne može učitati: ${error.message}.`,
        `the program cannot be loaded: ${error.message}.`);
    } else {
      say(`Pogreška: ${error.message}`, `error: ${error.message}`);
    }
    box.hidden = !transcript.textContent; // the message in the empty terminal's place
    status.scrollIntoView({ block: "nearest" });
    return;
  }
  reading = false;
  say(`Program ${program} završio je s izlaznim statusom ${exitStatus}. Možete ga ponovno `
    + "pokrenuti.", `${program} has ended with exit status ${exitStatus}. You can run it again.`);
  document.body.dataset.exitStatus = exitStatus;
}

for (const button of document.querySelectorAll("button[data-program]")) {
  button.addEventListener("click", () => {
    start(button.dataset.program);
    terminal.focus();
  });
}
start("sumgauge");
