#!/usr/bin/env python3
"""Measures the WebAssembly build and its page, and prints Markdown tables.

    bench/wasm.py [--runs N] [--loads N]

Builds the `release` and `wasi` presets, then measures:
  - the bytes of every file that the page requests while it runs both programs, as
    they are and as gzip -9 compresses them, which is what a static host that
    compresses sends (python3 -m http.server sends them as they are);
  - the time from the start of navigation to the first prompt in headless Chromium,
    a new browser each load, the page served from 127.0.0.1 (bench/page_load.mjs);
  - a run of each program under Node's node:wasi against the native release build,
    with Node's own start beside it.
Needs node and chromium. Run by hand; it is no test.
"""

import argparse
import functools
import gzip
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
from urllib.parse import urlparse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
from test_sumgauge import PROMPT_1  # noqa: E402  (the program's first prompt)
WASI = os.path.join(ROOT, "build", "wasi")
INPUT = b"45\n30\n"


def build():
    for preset in ("release", "wasi"):
        subprocess.run(["cmake", "--preset", preset], check=True,
                       cwd=ROOT, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", preset], check=True, cwd=ROOT,
                       stdout=subprocess.DEVNULL)


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def page_loads(loads: int) -> tuple[list[float], list[str]]:
    """The time to the first prompt of each load, in ms, and the files requested."""
    site = os.path.join(WASI, "web", "site")
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Quiet, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = f"http://127.0.0.1:{server.server_address[1]}/"
    times, files = [], []
    try:
        for _ in range(loads):
            settings = {"url": origin, "executable": shutil.which("chromium"),
                        "npm": os.path.join(WASI, "tests", "npm"),
                        "prompt": PROMPT_1.decode()}
            seen = json.loads(subprocess.run(
                ["node", os.path.join(ROOT, "bench", "page_load.mjs"), json.dumps(settings)],
                check=True, capture_output=True, text=True).stdout)
            times.append(seen["firstPromptMs"])
            files = [urlparse(url).path.lstrip("/") or "index.html"
                     for url in seen["requests"] if url.startswith(origin)]
    finally:
        server.shutdown()
        server.server_close()
    return times, [os.path.join(site, name) for name in files]


def run_time(command: list[str], runs: int) -> float:
    """The median wall time of a run, in ms, with INPUT on standard input."""
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, input=INPUT, stdout=subprocess.DEVNULL, check=True)
        samples.append(time.perf_counter() - start)
    return statistics.median(samples) * 1000


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--loads", type=int, default=5)
    options = parser.parse_args()
    for tool in ("node", "chromium", "cmake"):
        if shutil.which(tool) is None:
            sys.exit(f"bench: {tool} is needed")
    build()

    times, files = page_loads(options.loads)
    print(f"{time.strftime('%Y-%m-%d', time.gmtime())}, {os.cpu_count()} cores.\n")
    print("| file the page requests | bytes | gzip -9 |")
    print("|---|--:|--:|")
    total = compressed = 0
    for path in files:
        with open(path, "rb") as file:
            data = file.read()
        size = len(gzip.compress(data, compresslevel=9, mtime=0))
        total, compressed = total + len(data), compressed + size
        print(f"| {os.path.basename(path)} | {len(data):,} | {size:,} |")
    print(f"| **all** | **{total:,}** | **{compressed:,}** |\n")
    print(f"Navigation to the first prompt in headless Chromium, {options.loads} loads, "
          f"each in a new browser: median {statistics.median(times):.0f} ms "
          f"(from {min(times):.0f} to {max(times):.0f} ms).\n")

    node = ["node", "--no-warnings", os.path.join(ROOT, "cmake", "wasi-run.mjs")]
    print(f"| program | native release | WASI under Node {subprocess.run(['node', '--version'], capture_output=True, text=True, check=True).stdout.strip()} | ratio |")
    print("|---|--:|--:|--:|")
    for program in ("sumgauge", "rangeprint"):
        native = run_time([os.path.join(ROOT, "build", "release", program, program)],
                          options.runs)
        wasi = run_time([*node, os.path.join(WASI, program, f"{program}.wasm")], options.runs)
        print(f"| {program} | {native:.1f} ms | {wasi:.1f} ms | {wasi / native:.0f} |")
    start = run_time(["node", "-e", "0"], options.runs)
    print(f"| (Node's own start: `node -e 0`) | | {start:.1f} ms | |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
