#!/usr/bin/env python3
"""The page in a real browser: served from a local static server on 127.0.0.1, driven
with the keyboard by puppeteer-core (tests/page.mjs), its dialogue read from the
document.

    test_page.py --site FOLDER --npm FOLDER --browser chromium|firefox --screenshot PNG

FOLDER is the staged page, and the npm folder the one whose node_modules holds
puppeteer-core. The browser is Debian's: chromium, or firefox-esr, which puppeteer-core
drives over WebDriver BiDi. The page is seen in a desktop's window and in a small
phone's. The screenshot PNG shows the page in the first after the first dialogue, and
PNG with -phone before its suffix in the second.
"""

import argparse
import functools
import http.server
import json
import os
import pathlib
import re
import subprocess
import sys
import shutil
import tempfile
import threading
import unittest

import harness
import test_rangeprint
import test_sumgauge

OPTIONS = argparse.Namespace()
BROWSERS = {"chromium": ("chromium", "chrome"), "firefox": ("firefox-esr", "firefox")}
VIEWPORTS = {"desktop": {"width": 1280, "height": 800},
             "phone": {"width": 360, "height": 640, "hasTouch": True, "isMobile": True}}
# The window once it has turned (a phone) or narrowed.
TURNED = {"desktop": {"width": 700}, "phone": {"width": 640, "height": 360}}
P1, P2, BIG, SMALL, JUST_RIGHT = (text.decode() for text in (
    test_sumgauge.PROMPT_1, test_sumgauge.PROMPT_2, test_sumgauge.BIG, test_sumgauge.SMALL,
    test_sumgauge.JUST_RIGHT))
# Pasted at the two prompts, and what of it the program and the screen get: no control
# character, neither C0 nor C1, such as CSI (U+009B) that would clear the screen, or OSC
# (U+009D) that would make a link.
PASTES = [("45\n", "45\n"),
          ("3\x9b2J\x1b[31m\x9d8;;javascript:alert(1)\x9chi\x9d8;;\x9c\x070\n",
           "32J[31m8;;javascript:alert(1)hi8;;0\n")]
# A line edited as it is typed (keys as page.mjs types them), what the screen shows of it
# and the program reads, and the program's verdict on that number and 0.
EDITS = {"Backspace across wrapped rows": ("5" + "0" * 100 + "\b" * 100, "5", SMALL),
         "Backspace over a wide character": ("1中\b2", "12", JUST_RIGHT),
         "Backspace over an emoji of five parts": (
             "1\U0001f468\u200d\U0001f469\u200d\U0001f467\b2", "12", JUST_RIGHT),
         "Ctrl+U, the line": ("99\x1512", "12", JUST_RIGHT),
         "Ctrl+W, the last word": ("12 99  \x17", "12 ", JUST_RIGHT),
         "typed across a narrowing and widening of the window": (
             [["type", "4"], ["view", {"width": 200}], ["view", {}], ["type", "5"]], "45",
             JUST_RIGHT)}
RANGE = test_rangeprint.EXPECTED.decode()
FILE_SERVER = ("python3 -m http.server", "py -m http.server")


def run(program, *steps, **expected):
    """A scenario that starts `program` with its button: the terminal is then in view."""
    end = [["end"]] if "exit" in expected else []
    return [["run", program], *steps, *end], {"terminalInView": True, **expected}


def scenarios(size):
    """Each scenario's name, steps (page.mjs) and what the page then shows: what page.mjs
    looks at, exactly, or "lines": the terminal's rows are the dialogue's lines; "words":
    its words, where lines wrap; "screen": its rows; "fits": its columns fit the box;
    "says", "croatian", "english", "shows": texts in the status line, its two parts, the
    page."""
    typed = f"{P1}45\n{P2}30\n{JUST_RIGHT}"
    table = {
        # The names in Croatian alone, which the page's language is; the phone's ordinary
        # keyboard; the texts that tell how to use the page.
        "loaded": ([], {"transcript": P1, "terminalInView": True, "lines": True,
                        "title": "konzola: sumgauge i rangeprint u pregledniku",
                        "names": {"input": "Unos u terminal", "inputLang": "hr",
                                  "inputmode": None, "log": "Zapis rada u terminalu",
                                  "logLang": "hr", "group": "Pokreni program"},
                        "shows": ["Dva mala programa za konzolu ovdje rade u pregledniku, "
                                  "jednako kao u konzoli.", "Decimalni dio odvaja se točkom: "
                                  "»40.5«, a ne »40,5«.", "Use a decimal point: 40.5, not 40,5.",
                                  "Tipkom Tab prelazite iz terminala na ostatak stranice.",
                                  "Za rad ove stranice potreban je JavaScript."]}),
        # 45 and Enter once the first prompt stands, then 30: the arrows up and left,
        # Escape and F1 between 4 and 5 leave no trace. A phone's user taps the terminal.
        "typed": ([["focus"], ["type", "4"], ["keys", "ArrowUp", "ArrowLeft", "Escape", "F1"],
                   ["type", "5\n"], ["wait", P2], ["type", "30\n"], ["end"], ["screenshot"]],
                  {"transcript": typed, "exit": 0, "focused": "xterm-helper-textarea",
                   "lines": True}),
        # Keys once the program has ended go nowhere; Tab leaves the terminal.
        "after the end": ([["type", "7x\n"], ["sleep", 300], ["keys", "Tab"]],
                          {"transcript": typed, "focused": "transcript", "lines": True}),
        "Ctrl+C": run("sumgauge", ["type", "4\x03"], transcript=f"{P1}4^C\n", exit=130,
                      lines=True, says=["Program sumgauge završio je s izlaznim statusom 130",
                                        "sumgauge has ended with exit status 130"]),
        # Nothing of a paste has a colour or a link's underline.
        "pasted": run("sumgauge", ["paste", PASTES[0][0]], ["wait", P2], ["paste", PASTES[1][0]],
                      transcript=P1 + PASTES[0][1] + P2 + PASTES[1][1] + JUST_RIGHT, exit=0,
                      styled=[], words=True),
        # Started again while the terminal still draws the last run's long line.
        "run anew": run("sumgauge", ["paste", "9" * 20000], ["type", "\n"],
                        ["run", "sumgauge"], ["sleep", 500], transcript=P1, lines=True),
    }
    for name, (keys, line, verdict) in EDITS.items():
        steps = [["type", keys]] if isinstance(keys, str) else keys
        table[f"{name}: as typed"] = run("sumgauge", *steps, screen=[P1 + line.rstrip()])
        table[f"{name}: as read"] = ([["type", "\n0\n"], ["end"]], {
            "transcript": f"{P1}{line}\n{P2}0\n{verdict}", "exit": 0, "lines": True})
    # The suite's dialogues, in the desktop's window. An input that does not end with a
    # line end ends as in a console: Ctrl+D hands over the line so far, and a second one,
    # on the empty line, ends the input.
    for given, verdict in test_sumgauge.Dialogue.CASES if size == "desktop" else []:
        ending = "" if given.endswith(b"\n") else "\x04\x04"
        table[f"dialogue {given!r}"] = run("sumgauge", ["type", given.decode() + ending],
                                           output=(test_sumgauge.PROMPTS + verdict).decode(),
                                           exit=0)
    table.update({
        "rangeprint": run("rangeprint", output=RANGE, exit=0, words=True, fits=True),
        "turned": ([["view", TURNED[size]]], {"output": RANGE, "words": True, "fits": True}),
        # Where the page cannot run: a module missing, one that is no module, and the page
        # opened as a file: how to serve it, or, where Firefox fetches the modules beside
        # it, it runs.
        "missing": ([["goto", "broken"]], {"statusInView": True, "said": (
            "Program se ne može učitati: sumgauge.wasm, HTTP 404. (the program cannot be "
            "loaded: sumgauge.wasm, HTTP 404.)")}),
        "no module": ([["run", "rangeprint"], ["settled"]],
                      {"statusInView": True, "croatian": ["Pogreška: "], "english": ["error: "]}),
        "file": ([["goto", "file"]], {"says": [" radi. "]} if OPTIONS.browser == "firefox"
                 else {"statusInView": True, "croatian": [
                     "poslužitelja statičkih datoteka", *FILE_SERVER,
                     "(na Windowsu: py -m http.server)"], "english": [
                     "static file server", *FILE_SERVER, "(on Windows: py -m http.server)"]}),
    })
    return table


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def words(text: str) -> str:
    return " ".join(text.split())


class Page(unittest.TestCase):
    """One browser run, in a desktop's window and a phone's, judged in parts."""

    @classmethod
    def setUpClass(cls):
        command, kind = BROWSERS[OPTIONS.browser]
        node = harness.tool("node", "to drive the browser")
        executable = harness.tool(command, "to load the page")
        if not (pathlib.Path(OPTIONS.npm) / "node_modules" / "puppeteer-core").is_dir():
            harness.lacking("puppeteer-core, the browser's driver, is not installed: npm "
                            "could not install it at the build (offline?)")
        # The page, and beside it the same page with sumgauge's module missing and
        # rangeprint's no module.
        folder = tempfile.TemporaryDirectory()
        site = pathlib.Path(OPTIONS.site).resolve()
        (pathlib.Path(folder.name) / "page").symlink_to(site)
        broken = shutil.copytree(site, pathlib.Path(folder.name) / "broken",
                                 ignore=shutil.ignore_patterns("sumgauge.wasm"))
        (broken / "rangeprint.wasm").write_bytes(b"no module")
        handler = functools.partial(Quiet, directory=folder.name)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        root = f"http://127.0.0.1:{server.server_address[1]}/"
        cls.origin = root + "page/"
        screenshot = pathlib.Path(OPTIONS.screenshot).resolve()
        settings = {"urls": {"served": cls.origin, "broken": root + "broken/",
                             "file": (site / "index.html").as_uri()},
                    "browser": kind, "executable": executable,
                    "npm": os.path.abspath(OPTIONS.npm), "viewports": VIEWPORTS,
                    "screenshots": {"desktop": str(screenshot), "phone": str(
                        screenshot.with_name(f"{screenshot.stem}-phone{screenshot.suffix}"))},
                    "prompt": P1, "scenarios": {size: [[name, steps] for name, (steps, _)
                                                       in scenarios(size).items()]
                                                for size in VIEWPORTS}}
        driver = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page.mjs")
        try:
            result = subprocess.run([node, driver, json.dumps(settings)], check=False,
                                    capture_output=True, text=True, timeout=400)
        finally:
            server.shutdown()
            server.server_close()
            folder.cleanup()
        if result.returncode != 0:
            raise AssertionError(f"the browser's run failed:\n{result.stderr}")
        cls.seen = json.loads(result.stdout)

    def test_scenarios(self):
        # What the page shows after each scenario; the terminal shows the dialogue,
        # nothing else, with the cursor at its end.
        for size, seen in self.seen.items():
            for name, (_, expected) in scenarios(size).items():
                with self.subTest(size=size, scenario=name):
                    shown = seen["scenarios"][name]
                    english = shown["english"] or ""
                    texts = {"says": words(shown["said"]), "english": words(english),
                             "shows": words(shown["text"]),
                             "croatian": words(shown["said"].replace(english, ""))}
                    for key, value in expected.items():
                        if key == "lines":
                            self.assertEqual(
                                [row.rstrip() for row in shown["screen"] if row.strip()],
                                [line.rstrip() for line in shown["transcript"].split("\n")
                                 if line.strip()])
                        elif key == "words":
                            self.assertEqual(words("".join(shown["screen"])),
                                             words(shown["transcript"].replace("\n", "")))
                        elif key in texts:
                            for part in value:
                                self.assertIn(part, texts[key])
                        elif key == "screen":
                            self.assertEqual(
                                [row.rstrip() for row in shown["screen"] if row.strip()], value)
                        elif key == "fits":
                            # The columns fill the box, and no more: beside them, less
                            # than two columns and the scroll bar's 14 px; the page never
                            # scrolls sideways.
                            box = shown["geometry"]
                            self.assertLessEqual(box["scrollWidth"], box["width"])
                            gap = box["boxRight"] - box["screenRight"]
                            self.assertTrue(0 <= gap < 14 + 2 * box["cellWidth"], gap)
                        else:
                            self.assertEqual(shown[key], value, key)
                    if shown["focused"] == "xterm-helper-textarea":
                        self.assertIsNotNone(shown["fromCursor"])
                        self.assertEqual(shown["fromCursor"].strip(), "")

    def test_requests(self):
        # Only the page's own files, and data: URLs, which are no request to any host.
        # Each module once; sumgauge preloaded, asked for before the terminal's script.
        for size, seen in self.seen.items():
            requests = seen["requests"]
            self.assertEqual([url for url in requests
                              if not url.startswith((self.origin, "data:"))], [], size)
            for program in ("sumgauge", "rangeprint"):
                self.assertEqual(requests.count(f"{self.origin}{program}.wasm"), 1, size)
            self.assertLess(requests.index(self.origin + "sumgauge.wasm"),
                            requests.index(self.origin + "xterm.js"), size)

    def test_no_error(self):
        # No uncaught error, whatever fails; no console error while the page is served
        # whole; a CSP violation is reported as one.
        for size, seen in self.seen.items():
            self.assertEqual(seen["errors"], [], size)

    def test_without_javascript(self):
        # The <noscript> text first; nothing that needs a script shows.
        for size, seen in self.seen.items():
            self.assertEqual(seen["withoutScript"],
                             {"first": "NOSCRIPT", "saidAboveHeading": True, "shown": []}, size)


class Policy(unittest.TestCase):
    """The page's Content-Security-Policy is the one the page means: scripts from its own
    origin alone, WebAssembly compiled but no text evaluated, no inline style but the
    hashed ones that xterm.js adds, and nothing else allowed."""

    def test_content_security_policy(self):
        page = (pathlib.Path(OPTIONS.site) / "index.html").read_text(encoding="utf-8")
        policy = re.search(r'http-equiv="Content-Security-Policy" content="([^"]*)"', page)[1]
        directives = {name: sources for name, *sources in
                      (part.split() for part in policy.split(";") if part.strip())}
        styles = directives.pop("style-src")
        self.assertEqual(styles[0], "'self'")
        self.assertTrue(all(re.fullmatch(r"'sha256-[A-Za-z0-9+/]{43}='", s) for s in styles[1:]))
        self.assertEqual(directives, {
            "default-src": ["'none'"], "script-src": ["'self'", "'wasm-unsafe-eval'"],
            "connect-src": ["'self'"], "img-src": ["'self'", "data:"],
            "base-uri": ["'none'"], "form-action": ["'none'"]})


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--npm", required=True)
    parser.add_argument("--browser", required=True, choices=sorted(BROWSERS))
    parser.add_argument("--screenshot", required=True)
    parser.parse_args(namespace=OPTIONS)
    unittest.main(argv=sys.argv[:1], verbosity=2)
