#!/usr/bin/env python3
"""Measures both programs and their page, and prints Markdown tables.

    bench/bench.py [--rounds N] [--runs N] [--loads N] [--throttle]

The programs: the release executables (the `release` preset) beside the same sources
with the compiler's default dynamic linking, beside `seq` for rangeprint, and beside
the floor, a static C program that only exits: what starting any process costs here.
Wall time comes from hyperfine, in rounds that alternate the order of the commands, so
that a slow spell of a shared machine falls on all of them; user-space instructions
from callgrind; the peak resident set from GNU time; the write calls from strace. Each
run reads `45` and `30`, but hyperfine's, which get an empty input.

The page: the `wasi` preset's site, served from 127.0.0.1 gzip-compressed, as the
pages host sends it, and loaded cold in a new headless Chromium each time
(bench/page_load.mjs): the bytes sent before sumgauge's first prompt, and the time from
the start of navigation to that prompt; with --throttle, over Chromium's "Fast 3G".

Needs hyperfine, valgrind, GNU time, strace, node and chromium. CI runs one round of
each, so that it cannot rot unseen, and judges no time.
"""

import argparse
import collections
import gzip
import http.server
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "build", "bench")
SITE = os.path.join(ROOT, "build", "wasi", "web", "site")
INPUT = b"45\n30\n"
sys.path.insert(0, os.path.join(ROOT, "tests"))
from test_sumgauge import PROMPT_1  # noqa: E402  (the prompt that the page waits for)


def sh(*command: str, **options) -> subprocess.CompletedProcess:
    return subprocess.run(command, check=True, **options)


def build() -> dict[str, list[tuple[str, list[str]]]]:
    """Builds every candidate; returns, per program, (label, command) rows."""
    os.makedirs(OUT, exist_ok=True)
    for preset in ("release", "wasi"):
        sh("cmake", "--preset", preset, stdout=subprocess.DEVNULL, cwd=ROOT)
        sh("cmake", "--build", "--preset", preset, stdout=subprocess.DEVNULL, cwd=ROOT)
    floor = os.path.join(OUT, "floor")
    sh("cc", "-O2", "-static", "-x", "c", "-o", floor, "-", input=b"int main(void) { return 0; }\n")
    rows = {}
    for program in ("sumgauge", "rangeprint"):
        dynamic = os.path.join(OUT, f"{program}_dynamic")
        sh("c++", "-O2", "-std=c++17", "-o", dynamic,
           os.path.join(ROOT, program, f"{program}.cpp"))
        rows[program] = [
            ("floor (static C, only exits)", [floor]),
            ("release (static PIE, hardened)",
             [os.path.join(ROOT, "build", "release", program, program)]),
            ("default dynamic linking (`c++ -O2`)", [dynamic]),
        ]
    rows["rangeprint"].append(("`seq -s ' ' 100 200`", ["seq", "-s", " ", "100", "200"]))
    return rows


def wall_times(commands: list[list[str]], rounds: int, runs: int) -> list[float]:
    """The median wall time of each command in microseconds."""
    times: list[list[float]] = [[] for _ in commands]
    with tempfile.TemporaryDirectory() as scratch:
        export = os.path.join(scratch, "round.json")
        for round_number in range(rounds):
            order = list(range(len(commands)))[::-1 if round_number % 2 else 1]
            sh("hyperfine", "--shell=none", "--style=none", "--warmup", "5",
               "--runs", str(runs), "--export-json", export,
               *(shlex.join(commands[index]) for index in order),
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(export) as results:
                for index, result in zip(order, json.load(results)["results"]):
                    times[index].extend(result["times"])
    return [statistics.median(samples) * 1e6 for samples in times]


def measured(command: list[str]) -> tuple[int, int, int]:
    """User-space instructions, peak resident set in KiB and write calls of one run."""
    report = sh("valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *command,
                input=INPUT, capture_output=True, text=False).stderr.decode()
    # GNU time writes the peak after all that the command writes on standard error.
    peak = sh("time", "--format=%M", *command, input=INPUT, capture_output=True).stderr
    with tempfile.NamedTemporaryFile("r") as trace:
        sh("strace", "-f", "-qq", "-e", "trace=write,writev,pwrite64", "-o", trace.name,
           *command, input=INPUT, stdout=subprocess.DEVNULL)
        writes = sum(1 for line in trace if re.search(r"\b(?:write|writev|pwrite64)\(", line))
    return int(re.search(r"Collected : (\d+)", report).group(1)), int(peak.split()[-1]), writes


class Compressing(http.server.SimpleHTTPRequestHandler):
    """Sends each file gzip-compressed, and counts the bytes sent for each."""
    sent: collections.Counter = collections.Counter()

    def do_GET(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        if not os.path.isfile(path):
            return self.send_error(404)
        with open(path, "rb") as file:
            body = gzip.compress(file.read(), mtime=0)
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        Compressing.sent[os.path.basename(path)] += len(body)

    def log_message(self, *args):
        pass


def page_loads(loads: int, throttle: bool) -> list[float]:
    """The time from navigation to the first prompt of each cold load, in ms."""
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), lambda *a: Compressing(*a, directory=SITE))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    settings = {"url": f"http://127.0.0.1:{server.server_address[1]}/", "throttle": throttle,
                "executable": shutil.which("chromium"), "prompt": PROMPT_1.decode(),
                "npm": os.path.join(ROOT, "build", "wasi", "tests", "npm")}
    try:
        return [json.loads(sh("node", os.path.join(ROOT, "bench", "page_load.mjs"),
                              json.dumps(settings), stdout=subprocess.PIPE).stdout)
                for _ in range(loads)]
    finally:
        server.shutdown()
        server.server_close()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--loads", type=int, default=7)
    parser.add_argument("--throttle", action="store_true")
    options = parser.parse_args()
    for tool in ("hyperfine", "valgrind", "time", "strace", "cc", "c++", "cmake", "node",
                 "chromium"):
        if shutil.which(tool) is None:
            sys.exit(f"bench: {tool} is needed")
    rows = build()

    print(f"{options.rounds} rounds x {options.runs} runs per command, interleaved; "
          f"{os.cpu_count()} cores.\n")
    print("| program | build | median wall time | vs floor | instructions | peak RSS | writes |")
    print("|---|---|--:|--:|--:|--:|--:|")
    for program, candidates in rows.items():
        medians = wall_times([command for _, command in candidates], options.rounds,
                             options.runs)
        for (label, command), median in zip(candidates, medians):
            count, peak, writes = measured(command)
            print(f"| {program} | {label} | {median:.0f} µs | {median / medians[0]:.2f} | "
                  f"{count:,} | {peak:,} KiB | {writes} |")

    times = page_loads(options.loads, options.throttle)
    print(f"\n{options.loads} cold loads{' over Fast 3G' if options.throttle else ''}: "
          f"the first prompt {statistics.median(times):.0f} ms after the start of "
          f"navigation (median; {min(times):.0f} to {max(times):.0f} ms).\n")
    print("| file sent before the first prompt | gzip bytes per load |")
    print("|---|--:|")
    for name, size in Compressing.sent.most_common():
        print(f"| {name} | {size // options.loads:,} |")
    print(f"| **all** | **{sum(Compressing.sent.values()) // options.loads:,}** |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
