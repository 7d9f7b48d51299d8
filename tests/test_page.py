#!/usr/bin/env python3
"""The page in a real browser: served from a local static server on 127.0.0.1, driven
with the keyboard by puppeteer-core (tests/page.mjs), its dialogue read from the
document.

    test_page.py --site FOLDER --npm FOLDER --browser chromium|firefox --screenshot PNG

FOLDER is the staged page, and the npm folder the one whose node_modules holds
puppeteer-core. The browser is Debian's: chromium, or firefox-esr, which puppeteer-core
drives over WebDriver BiDi. The page is seen in a desktop's window, 1280×800, and in a
phone's, 390×844 with touch. The screenshot PNG shows the page in the first after the
first dialogue, and PNG with -phone before its suffix in the second.
"""

import argparse
import functools
import http.server
import json
import os
import pathlib
import subprocess
import sys
import threading
import unittest

import harness
import test_rangeprint
import test_sumgauge

OPTIONS = argparse.Namespace()
BROWSERS = {"chromium": ("chromium", "chrome"), "firefox": ("firefox-esr", "firefox")}
# Pasted at the two prompts, and what of it the program and the screen get: no control
# character, neither C0 nor C1, such as CSI (U+009B) that would clear the screen, or OSC
# (U+009D) that would make a link.
PASTES = [("45\n", "45\n"),
          ("3\x9b2J\x1b[31m\x9d8;;javascript:alert(1)\x9chi\x9d8;;\x9c\x070\n",
           "32J[31m8;;javascript:alert(1)hi8;;0\n")]
UNSERVED = [("poslužitelja statičnih datoteka", "python3 -m http.server"),
            ("static file server", "python3 -m http.server")]


class Site(http.server.SimpleHTTPRequestHandler):
    """The staged page; under /broken/ the same page, with sumgauge's module missing
    and rangeprint's no module."""

    def do_GET(self):
        if self.path.startswith("/broken/"):
            self.path = self.path[len("/broken"):]
            if self.path == "/sumgauge.wasm":
                self.send_error(404)
                return
            if self.path == "/rangeprint.wasm":
                self.send_response(200)
                self.send_header("Content-Type", "application/wasm")
                self.send_header("Content-Length", "9")
                self.end_headers()
                self.wfile.write(b"no module")
                return
        super().do_GET()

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
        handler = functools.partial(Site, directory=OPTIONS.site)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        cls.origin = f"http://127.0.0.1:{server.server_address[1]}/"
        screenshot = pathlib.Path(OPTIONS.screenshot).resolve()
        settings = {"url": cls.origin, "broken": cls.origin + "broken/",
                    "file": (pathlib.Path(OPTIONS.site).resolve() / "index.html").as_uri(),
                    "browser": kind, "executable": executable,
                    "npm": os.path.abspath(OPTIONS.npm),
                    "screenshots": {"desktop": str(screenshot), "phone": str(
                        screenshot.with_name(f"{screenshot.stem}-phone{screenshot.suffix}"))},
                    "prompts": [test_sumgauge.PROMPT_1.decode(),
                                test_sumgauge.PROMPT_2.decode()],
                    "cases": [given.decode() for given, _ in test_sumgauge.Dialogue.CASES],
                    "pastes": [pasted for pasted, _ in PASTES]}
        driver = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page.mjs")
        try:
            result = subprocess.run([node, driver, json.dumps(settings)], check=False,
                                    capture_output=True, text=True, timeout=300)
        finally:
            server.shutdown()
            server.server_close()
        if result.returncode != 0:
            raise AssertionError(f"the browser's run failed:\n{result.stderr}")
        cls.seen = json.loads(result.stdout)
        for size, seen in cls.seen.items():
            print(f"{size}: the first prompt stood {seen['firstPromptMs']:.0f} ms after the "
                  "navigation started", file=sys.stderr)

    def test_typed_dialogue(self):
        # 45 and Enter once the first prompt stands, then 30 and Enter: the terminal and
        # the text of the live region show what a console shows. Between 4 and 5, the
        # arrows up and left, Escape and F1 leave no trace. A phone's user taps the
        # terminal first.
        lines = [(test_sumgauge.PROMPT_1 + b"45").decode(),
                 (test_sumgauge.PROMPT_2 + b"30").decode(), test_sumgauge.JUST_RIGHT.decode()]
        for size, seen in self.seen.items():
            with self.subTest(size=size):
                self.assertEqual(seen["transcript"], "\n".join(lines))
                self.assertEqual([line for line in seen["screen"] if line], lines)
                self.assertEqual(seen["status"], 0)
                if size == "phone":
                    self.assertEqual(seen["tapped"], "xterm-helper-textarea")

    def test_keys_after_the_end(self):
        # 7, x and Enter once the program has ended: neither echoed nor in the log.
        for size, seen in self.seen.items():
            with self.subTest(size=size):
                self.assertEqual(seen["afterEnd"], {"transcript": seen["transcript"],
                                                    "screen": seen["screen"]})

    def test_tab_leaves_the_terminal(self):
        for size, seen in self.seen.items():
            with self.subTest(size=size):
                self.assertEqual(seen["afterTerminal"], "transcript")

    def test_ctrl_c(self):
        # After 4, at the first prompt: ^C, and the status of a run that SIGINT ended.
        line = (test_sumgauge.PROMPT_1 + b"4^C").decode()
        for size, seen in self.seen.items():
            with self.subTest(size=size):
                run = seen["interrupted"]
                self.assertEqual((run["status"], run["transcript"], run["screen"]),
                                 (130, line + "\n", [line]))
                for said in ("je završio, izlazni status 130", "has ended, exit status 130"):
                    self.assertIn(said, run["said"])

    def test_paste(self):
        # Ctrl+V at each prompt; what reaches the program is what the screen shows, and
        # nothing on the screen has a colour or a link's underline.
        typed = [kept for _, kept in PASTES]
        expected = (test_sumgauge.PROMPT_1.decode() + typed[0] + test_sumgauge.PROMPT_2.decode()
                    + typed[1] + test_sumgauge.JUST_RIGHT.decode())
        for size, seen in self.seen.items():
            with self.subTest(size=size):
                run = seen["pasted"]
                self.assertEqual((run["transcript"], run["status"]), (expected, 0))
                self.assertEqual("".join(row.rstrip() for row in run["screen"]),
                                 expected.replace("\n", ""))
                self.assertEqual(run["styled"], [])

    def test_dialogue_table(self):
        # In the desktop's window.
        cases = test_sumgauge.Dialogue.CASES
        runs = self.seen["desktop"]["cases"]
        self.assertEqual(len(runs), len(cases))
        for (given, verdict), run in zip(cases, runs):
            with self.subTest(given=given):
                expected = (test_sumgauge.PROMPTS + verdict).decode()
                self.assertEqual((run["output"], run["status"]), (expected, 0))

    def test_rangeprint(self):
        expected = test_rangeprint.EXPECTED.decode()
        for size, seen in self.seen.items():
            with self.subTest(size=size):
                run = seen["rangeprint"]
                self.assertEqual((run["output"], run["status"]), (expected, 0))

    def test_fits_the_box(self):
        # The terminal's columns fill its box, and no more, as the page first shows
        # rangeprint's text and once the window has changed; the page never scrolls
        # sideways; every number of the text stands whole in the rows.
        expected = words(test_rangeprint.EXPECTED.decode())
        for size, seen in self.seen.items():
            with self.subTest(size=size):
                for when in ("rangeprint", "resized"):
                    box = seen[when]["geometry"]
                    self.assertLessEqual(box["scrollWidth"], box["width"], when)
                    # Beside the columns: less than two of them, and the scroll bar's 14 px.
                    self.assertGreaterEqual(box["boxRight"] - box["screenRight"], 0, when)
                    self.assertLess(box["boxRight"] - box["screenRight"],
                                    14 + 2 * box["cellWidth"], when)
                    self.assertEqual(words("".join(seen[when]["screen"])), expected, when)
                self.assertNotEqual(seen["rangeprint"]["geometry"]["screenRight"],
                                    seen["resized"]["geometry"]["screenRight"])

    def test_no_other_host(self):
        # Only the page's own files, and data: URLs, which are no request to any host.
        for size, seen in self.seen.items():
            with self.subTest(size=size):
                self.assertIn(self.origin + "sumgauge.wasm", seen["requests"])
                others = [url for url in seen["requests"]
                          if not url.startswith((self.origin, "data:"))]
                self.assertEqual(others, [])

    def test_modules_fetched_once(self):
        # Each module once; sumgauge preloaded, asked for before the terminal's script.
        for size, seen in self.seen.items():
            with self.subTest(size=size):
                requests = seen["requests"]
                for program in ("sumgauge", "rangeprint"):
                    self.assertEqual(requests.count(f"{self.origin}{program}.wasm"), 1, program)
                self.assertLess(requests.index(self.origin + "sumgauge.wasm"),
                                requests.index(self.origin + "xterm.js"))

    def test_no_error(self):
        # Neither a console error nor an uncaught one; a CSP violation is reported as one.
        for size, seen in self.seen.items():
            with self.subTest(size=size):
                self.assertEqual(seen["errors"], [])

    def test_unserved(self):
        # Modules missing, and opened as a file: how to serve the page, in both languages.
        # Firefox fetches the modules beside a file, and so the page runs there.
        for size, seen in self.seen.items():
            with self.subTest(size=size):
                for where in ("broken", "file"):
                    said = seen["unserved"][where]
                    if where == "file" and said["runs"]:
                        self.assertIn(" radi. ", said["text"])
                        continue
                    self.assertFalse(said["runs"], where)
                    croatian = said["text"].replace(said["english"], "")
                    for text, (server, command) in zip((croatian, said["english"]), UNSERVED):
                        self.assertIn(server, words(text), where)
                        self.assertIn(command, text, where)
                self.assertTrue(seen["unserved"]["invalid"].startswith("Pogreška: "))
                self.assertIn("(error: ", seen["unserved"]["invalid"])

    def test_without_javascript(self):
        # The <noscript> text first; nothing that needs a script shows.
        for size, seen in self.seen.items():
            with self.subTest(size=size):
                self.assertEqual(seen["withoutScript"],
                                 {"first": "NOSCRIPT", "saidAboveHeading": True, "shown": []})

    def test_croatian_names(self):
        for size, seen in self.seen.items():
            with self.subTest(size=size):
                self.assertEqual(seen["names"], {"input": "Unos u terminal", "inputLang": "hr",
                                                 "log": "Tekst dijaloga", "logLang": "hr"})

    def test_decimal_point_hint(self):
        for size, seen in self.seen.items():
            with self.subTest(size=size):
                self.assertIn("Decimalni dio odvaja se točkom: 40.5, a ne 40,5.",
                              words(seen["croatian"]))
                self.assertIn("Use a decimal point: 40.5, not 40,5.",
                              words(" ".join(seen["english"])))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--npm", required=True)
    parser.add_argument("--browser", required=True, choices=sorted(BROWSERS))
    parser.add_argument("--screenshot", required=True)
    parser.parse_args(namespace=OPTIONS)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(Page)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
