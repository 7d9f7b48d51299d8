#!/usr/bin/env python3
"""The page in a real browser: served from a local static server on 127.0.0.1, driven
with the keyboard alone by puppeteer-core (tests/page.mjs), its dialogue read from the
document.

    test_page.py --site FOLDER --npm FOLDER --browser chromium|firefox --screenshot PNG

FOLDER is the staged page, and the npm folder the one whose node_modules holds
puppeteer-core. The browser is Debian's: chromium, or firefox-esr, which puppeteer-core
drives over WebDriver BiDi. The screenshot shows the page after the first dialogue.
"""

import argparse
import functools
import http.server
import json
import os
import subprocess
import sys
import threading
import unittest

import harness
import test_rangeprint
import test_sumgauge

OPTIONS = argparse.Namespace()
BROWSERS = {"chromium": ("chromium", "chrome"), "firefox": ("firefox-esr", "firefox")}


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Page(unittest.TestCase):
    """One browser run, judged in parts."""

    @classmethod
    def setUpClass(cls):
        command, kind = BROWSERS[OPTIONS.browser]
        node = harness.tool("node", "to drive the browser")
        executable = harness.tool(command, "to load the page")
        handler = functools.partial(Quiet, directory=OPTIONS.site)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        cls.origin = f"http://127.0.0.1:{server.server_address[1]}/"
        settings = {"url": cls.origin, "browser": kind, "executable": executable,
                    "npm": os.path.abspath(OPTIONS.npm),
                    "screenshot": os.path.abspath(OPTIONS.screenshot),
                    "prompts": [test_sumgauge.PROMPT_1.decode(),
                                test_sumgauge.PROMPT_2.decode()],
                    "cases": [given.decode() for given, _ in test_sumgauge.Dialogue.CASES]}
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

    def test_typed_dialogue(self):
        # 45 and Enter once the first prompt stands, then 30 and Enter: the terminal and
        # the text of the live region show what a console shows.
        lines = [(test_sumgauge.PROMPT_1 + b"45").decode(),
                 (test_sumgauge.PROMPT_2 + b"30").decode(), test_sumgauge.JUST_RIGHT.decode()]
        self.assertEqual(self.seen["transcript"], "\n".join(lines))
        self.assertEqual([line for line in self.seen["screen"] if line], lines)
        self.assertEqual(self.seen["status"], 0)

    def test_tab_leaves_the_terminal(self):
        self.assertEqual(self.seen["afterTerminal"], "transcript")

    def test_dialogue_table(self):
        cases = test_sumgauge.Dialogue.CASES
        self.assertEqual(len(self.seen["cases"]), len(cases))
        for (given, verdict), run in zip(cases, self.seen["cases"]):
            with self.subTest(given=given):
                expected = (test_sumgauge.PROMPTS + verdict).decode()
                self.assertEqual((run["output"], run["status"]), (expected, 0))

    def test_rangeprint(self):
        expected = test_rangeprint.EXPECTED.decode()
        self.assertEqual(self.seen["rangeprint"], {"output": expected, "status": 0})

    def test_no_other_host(self):
        # Only the page's own files, and data: URLs, which are no request to any host.
        self.assertIn(self.origin + "sumgauge.wasm", self.seen["requests"])
        others = [url for url in self.seen["requests"]
                  if not url.startswith((self.origin, "data:"))]
        self.assertEqual(others, [])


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
