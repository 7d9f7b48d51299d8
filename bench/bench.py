#!/usr/bin/env python3
"""Measures both programs against the floor and prints a Markdown table.

    bench/bench.py [--rounds N] [--runs N]

Builds what it compares into build/bench: the release executables (the `release`
preset), the same sources with the compiler's default dynamic linking, and the floors,
tiny static C programs in this folder that make the same system calls and nothing
else; each of them must write what the tests expect. Needs hyperfine, valgrind and
strace. CI runs it for one round, and judges no time.
"""

import argparse
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "build", "bench")
INPUT = b"45\n30\n"  # what sumgauge reads in every run
sys.path.insert(0, os.path.join(ROOT, "tests"))
# What each program writes, as the tests expect it: for INPUT, the prompts and "Taman".
from test_rangeprint import EXPECTED as RANGEPRINT  # noqa: E402
from test_sumgauge import JUST_RIGHT, PROMPTS  # noqa: E402

OUTPUT = {"sumgauge": PROMPTS + JUST_RIGHT, "rangeprint": RANGEPRINT}


def sh(*command: str, **options) -> subprocess.CompletedProcess:
    return subprocess.run(command, check=True, **options)


def build() -> dict[str, list[tuple[str, list[str]]]]:
    """Builds every candidate; returns, per program, (label, command) rows."""
    os.makedirs(OUT, exist_ok=True)
    sh("cmake", "--preset", "release", stdout=subprocess.DEVNULL, cwd=ROOT)
    sh("cmake", "--build", os.path.join(ROOT, "build", "release"), stdout=subprocess.DEVNULL)
    sh("cc", "-O2", "-static", "-o", os.path.join(OUT, "peak_rss"),
       os.path.join(ROOT, "bench", "peak_rss.c"))
    rows = {}
    for program in ("sumgauge", "rangeprint"):
        floor = os.path.join(OUT, f"floor_{program}")
        dynamic = os.path.join(OUT, f"{program}_dynamic")
        sh("cc", "-O2", "-static", "-o", floor,
           os.path.join(ROOT, "bench", f"floor_{program}.c"))
        sh("c++", "-O2", "-std=c++17", "-o", dynamic,
           os.path.join(ROOT, program, f"{program}.cpp"))
        rows[program] = [
            ("floor (static C, same system calls)", [floor]),
            ("release (static PIE, hardened)",
             [os.path.join(ROOT, "build", "release", program, program)]),
            ("default dynamic linking (`c++ -O2`)", [dynamic]),
        ]
    rows["rangeprint"].append(("`seq -s ' ' 100 200`", ["seq", "-s", " ", "100", "200"]))
    return rows


def wall_times(commands: list[list[str]], rounds: int, runs: int) -> list[float]:
    """Median wall time in microseconds per command, over `rounds` hyperfine rounds of
    `runs` runs each; the rounds alternate the order of the commands, so that a slow
    spell of the machine falls on all of them.

    Without a shell, hyperfine gives each run /dev/null as standard input: sumgauge
    then meets the end of its input, with the same system calls as on a real one.
    """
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


def instructions(command: list[str], stdin_path: str) -> int:
    with open(stdin_path, "rb") as stdin:
        report = sh("valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                    *command, stdin=stdin, stdout=subprocess.DEVNULL,
                    stderr=subprocess.PIPE, text=True).stderr
    return int(re.search(r"Collected : (\d+)", report).group(1))


def write_calls(command: list[str], stdin_path: str) -> int:
    with tempfile.NamedTemporaryFile("r") as trace, open(stdin_path, "rb") as stdin:
        sh("strace", "-f", "-qq", "-e", "trace=write,writev,pwrite64", "-o", trace.name,
           *command, stdin=stdin, stdout=subprocess.DEVNULL)
        return sum(1 for line in trace if re.search(r"\b(?:write|writev|pwrite64)\(", line))


def peak_memory_kib(command: list[str], stdin_path: str) -> int:
    with open(stdin_path, "rb") as stdin:
        return int(sh(os.path.join(OUT, "peak_rss"), *command, stdin=stdin,
                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--runs", type=int, default=40)
    options = parser.parse_args()
    for tool in ("hyperfine", "valgrind", "strace", "cc", "c++", "cmake"):
        if shutil.which(tool) is None:
            sys.exit(f"bench: {tool} is needed")

    rows = build()
    stdin_path = os.path.join(OUT, "input.txt")
    with open(stdin_path, "wb") as stdin:
        stdin.write(INPUT)
    # The programs measured, the floors included, write what the tests expect.
    for program, candidates in rows.items():
        for label, command in candidates:
            if command[0] == "seq":
                continue
            written = sh(*command, input=INPUT, capture_output=True).stdout
            if written != OUTPUT[program]:
                sys.exit(f"bench: {label} of {program} writes {written!r}, not "
                         f"{OUTPUT[program]!r}")

    print(f"{options.rounds} rounds x {options.runs} runs per command, interleaved; "
          f"{os.cpu_count()} cores.\n")
    print("| program | build | median wall time | vs floor | instructions | peak RSS | writes |")
    print("|---|---|--:|--:|--:|--:|--:|")
    for program, candidates in rows.items():
        commands = [command for _, command in candidates]
        medians = wall_times(commands, options.rounds, options.runs)
        for (label, command), median in zip(candidates, medians):
            print(f"| {program} | {label} | {median:.0f} µs | {median / medians[0]:.2f} | "
                  f"{instructions(command, stdin_path):,} | "
                  f"{peak_memory_kib(command, stdin_path):,} KiB | "
                  f"{write_calls(command, stdin_path)} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
