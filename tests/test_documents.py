"""The documents: each transcript is replayed in a real terminal, and the screen must
show exactly what the document shows; the two READMEs say the same, and what the
documents say of each platform is what the table of platforms says.

A transcript is a Markdown block fenced as ```console, or a literal block of a manual
page (.Bd -literal ... .Ed, or .EX ... .EE) whose first line is a shell command. It
shows a shell whose prompt is "$ ", commands typed after it, and what the programs
write, with the lines that a user types echoed by the terminal. The line directly
before the block may list those lines as JSON, a list for each command in turn, "^D"
for Ctrl-D:

    <!-- typed: [["60", "40,5"], ["abc"]] -->       (Markdown)
    .\\" typed: [["60", "40,5"], ["abc"]]           (manual page)

Each command and each line is typed once the screen shows everything before its echo;
Ctrl-D, which the terminal does not echo, once it shows the next prompt of sumgauge. The
block ends with the shell's prompt: where its last line is not one, the prompt is
expected on a line of its own. PROGRAM is sumgauge; RANGEPRINT in the environment
names rangeprint.
"""

import concurrent.futures
import json
import os
import pathlib
import re
import shlex
import sys
import tempfile
import time
import unittest

import harness
from test_sumgauge import PROMPT_1, PROMPT_2

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "cmake"))
import platforms  # noqa: E402  (cmake/platforms.py, which reads the table)

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCUMENTS = ["README.md", "README.hr.md", "man/*.1", "man/hr/*.1"]
PROMPT = "$ "
SUMGAUGE_PROMPT = re.compile("|".join(re.escape(prompt.decode())
                                       for prompt in (PROMPT_1, PROMPT_2)))
# The escapes that a manual page's literal block may hold, as the terminal shows them.
ESCAPES = {r"\&": "", r"\e": "\\", r"\-": "-", r"\(aq": "'", r"\(ti": "~", r"\(ha": "^"}
ESCAPE = re.compile(r"\\(\(..|.)")


def unescape(line: str, where: str) -> str:
    def replace(match):
        if match.group(0) not in ESCAPES:
            raise ValueError(f"{where}: {match.group(0)} in a transcript")
        return ESCAPES[match.group(0)]

    if line.startswith((".", "'")):
        raise ValueError(f"{where}: a request in a transcript: {line}")
    return ESCAPE.sub(replace, line)


def transcripts(path: pathlib.Path) -> list[tuple[str, list[str], str]]:
    """Each transcript of a document: where it starts, the lines typed, its text."""
    lines = path.read_text(encoding="utf-8").split("\n")
    page = path.suffix == ".1"
    typed_mark = re.compile(r'^\.\\" typed: (.*)$' if page else r"^<!-- typed: (.*) -->$")
    found = []
    for number, line in enumerate(lines):
        if page and line.split()[:2] not in ([".Bd", "-literal"], [".EX"]):
            continue
        if not page and line != "```console":
            continue
        end = (".Ed" if line.startswith(".Bd") else ".EE") if page else "```"
        block = lines[number + 1:lines.index(end, number + 1)]
        where = f"{path.relative_to(ROOT)}:{number + 1}"
        if page:
            block = [unescape(text, where) for text in block]
        if not block or not block[0].startswith(PROMPT):
            if not page:  # only a manual page has literal blocks that are not sessions
                raise ValueError(f"{where}: a console block that starts with no command")
            continue
        mark = typed_mark.match(lines[number - 1]) if number else None
        found.append((where, json.loads(mark.group(1)) if mark else [], "\n".join(block)))
    return found


def normal(text: str) -> str:
    """The text as capture-pane gives it: no space at a line's end, no empty last lines."""
    return "\n".join(line.rstrip(" ") for line in text.split("\n")).rstrip("\n")


class Replay:
    """A transcript typed into an interactive shell in a terminal."""

    def __init__(self, terminal: harness.Terminal, expected: str):
        self.terminal = terminal
        self.expected = expected

    def reach(self, end: int):
        """Waits until the screen shows exactly the expected text up to `end`."""
        wanted = normal(self.expected[:end])
        deadline = time.monotonic() + harness.TIMEOUT
        while (shown := "\n".join(self.terminal.screen())) != wanted:
            if time.monotonic() > deadline:
                raise AssertionError(f"the screen shows\n{shown}\n\ninstead of\n{wanted}")
            time.sleep(0.02)

    def run(self, typed: list[list[str]]):
        text = self.expected
        commands = []  # where each command's text starts, and the command
        start = 0
        for line in text.split("\n"):
            if (prompt := line.find(PROMPT)) >= 0:
                commands.append((start + prompt + len(PROMPT), line[prompt + len(PROMPT):]))
            start += len(line) + 1
        if len(typed) > len(commands):
            raise AssertionError(f"typed for {len(typed)} commands, of {len(commands)}")
        typed = typed + [[]] * (len(commands) - len(typed))
        ends = [where - len(PROMPT) for where, _ in commands[1:]] + [len(text)]
        for (where, command), lines, end in zip(commands, typed, ends):
            self.reach(where)
            self.terminal.type(command)
            cursor = where + len(command) + 1
            for line in lines:
                if line == "^D":
                    prompt = SUMGAUGE_PROMPT.search(text, cursor, end)
                    where = prompt.end() if prompt else -1
                else:
                    where = text.find(line + "\n", cursor, end)
                if where < 0:
                    raise AssertionError(f"no place for {line!r} after {command!r}")
                self.reach(where)
                if line == "^D":
                    self.terminal.press("C-d")
                    cursor = where
                else:
                    self.terminal.type(line)
                    cursor = where + len(line) + 1
        if not text.endswith(PROMPT.rstrip()):  # the prompt follows on a line of its own
            self.expected = text + "\n" + PROMPT
        self.reach(len(self.expected))


def shell(folder: str) -> str:
    """An interactive bash with the programs on its PATH, and nothing of the user's. It
    keeps no history: ended by tmux, it would write it while its folder is removed."""
    programs = {os.path.dirname(harness.PROGRAM), os.path.dirname(os.environ["RANGEPRINT"])}
    environment = {"PATH": os.pathsep.join([*sorted(programs), "/usr/bin", "/bin"]),
                   "HOME": folder, "TERM": "screen", "LANG": "C.UTF-8", "PS1": PROMPT,
                   "HISTFILE": ""}
    bash = harness.tool("bash", "to run the transcripts' commands")
    return shlex.join(["env", "-i", *(f"{k}={v}" for k, v in environment.items()),
                       bash, "--norc", "--noprofile"])


def replay(transcripts: list[tuple[str, list[list[str]], str]]) -> list[Exception | None]:
    """Replays transcripts one after the other in a terminal, each on a screen that
    Ctrl-L has cleared; after one that failed, in a new terminal. Returns what each
    failed with, or None."""
    failures: list[Exception | None] = []
    terminal = None
    with tempfile.TemporaryDirectory() as folder:
        script = f"cd {shlex.quote(folder)} && exec {shell(folder)}"
        try:
            for _, typed, text in transcripts:
                if terminal is None:
                    terminal = harness.Terminal(script)
                else:
                    terminal.press("C-l")
                try:
                    Replay(terminal, text).run(typed)
                    failures.append(None)
                except AssertionError as failure:
                    failures.append(failure)
                    terminal.__exit__(None, None, None)
                    terminal = None
        finally:
            if terminal is not None:
                terminal.__exit__(None, None, None)
    return failures


class Transcripts(unittest.TestCase):
    def test_documents(self):
        paths = [path for pattern in DOCUMENTS for path in sorted(ROOT.glob(pattern))]
        found = [transcript for path in paths for transcript in transcripts(path)]
        self.assertTrue(found, "no transcript found")
        # Four terminals, each with a share of the transcripts: most of the time is
        # spent waiting for tmux.
        shares = [found[first::4] for first in range(4)]
        with concurrent.futures.ThreadPoolExecutor(len(shares)) as pool:
            failures = list(pool.map(replay, shares))
        for first, share in enumerate(shares):
            for (where, _, _), failure in zip(share, failures[first]):
                with self.subTest(where):
                    if failure is not None:
                        raise failure


def markdown_blocks(path: pathlib.Path) -> list[tuple]:
    """A Markdown document's shape: each heading by its level, each table by its number of
    rows, each code block by its language and its lines without their comments (and a
    transcript whole), in their order."""
    blocks, lines = [], path.read_text(encoding="utf-8").split("\n")
    number = 0
    while number < len(lines):
        line = lines[number]
        if line.startswith("```"):
            end = lines.index("```", number + 1)
            body = lines[number + 1:end]
            if line != "```console":
                body = [re.sub(r"\s+#\s.*$", "", text).rstrip() for text in body]
            blocks.append(("code", line[3:], body))
            number = end
        elif line.startswith("#"):
            blocks.append(("heading", len(line) - len(line.lstrip("#"))))
        elif line.startswith("|"):
            rows = 0
            while number < len(lines) and lines[number].startswith("|"):
                rows += 1
                number += 1
            blocks.append(("table", rows))
            continue
        elif line.startswith("<!-- typed:"):
            blocks.append(("typed", line))
        number += 1
    return blocks


def markdown_tables(path: pathlib.Path) -> list[list[list[str]]]:
    """The tables of a Markdown document: each a list of rows, the header first, each
    row a list of its cells; the line under the header is left out."""
    tables, table = [], []
    for line in path.read_text(encoding="utf-8").split("\n") + [""]:
        if re.fullmatch(r"\|[-:| ]+\|", line):  # the line under the header
            continue
        if line.startswith("|"):
            table.append([cell.strip() for cell in line.strip().strip("|").split(" | ")])
        elif table:
            tables.append(table)
            table = []
    return tables


def table_with(path: pathlib.Path, first_header: str) -> list[list[str]]:
    """The rows, without the header, of the one table whose first header cell holds
    `first_header`."""
    found = [table for table in markdown_tables(path) if first_header in table[0][0]]
    if len(found) != 1:
        raise AssertionError(f"{path.name}: {len(found)} tables headed {first_header!r}")
    return found[0][1:]


def presets(cell: str) -> list[str]:
    """The presets that a cell names in code: `arm64`, `armhf`."""
    return re.findall(r"`([a-z0-9]+)`", cell)


class Readmes(unittest.TestCase):
    """README.hr.md says what README.md says: the same headings, tables of as many rows,
    the same commands and code, the same transcripts."""

    def test_same_shape(self):
        english, croatian = (markdown_blocks(ROOT / name)
                             for name in ("README.md", "README.hr.md"))
        self.assertGreater(len(english), 10)
        for number, (one, other) in enumerate(zip(english, croatian)):
            self.assertEqual(one, other, f"block {number} of README.md and README.hr.md")
        self.assertEqual(len(english), len(croatian), "README.md and README.hr.md")


class WindowsTexts(unittest.TestCase):
    """The session in each README of the Windows archive is what the program writes for
    the numbers typed there, with the console's echo of each typed line."""

    def test_sessions(self):
        prompts = [PROMPT_1.decode(), PROMPT_2.decode()]
        for path in sorted((ROOT / "packaging" / "windows").glob("*.txt")):
            with self.subTest(path.name):
                lines = path.read_text(encoding="utf-8").split("\n")
                start = next(number for number, line in enumerate(lines)
                             if line.endswith("> .\\sumgauge"))
                first, second, verdict = (line.strip() for line in lines[start + 1:start + 4])
                typed = [line.removeprefix(prompt) for line, prompt in
                         zip((first, second), prompts)]
                self.assertEqual([first, second], [p + t for p, t in zip(prompts, typed)])
                result = harness.run(f"{typed[0]}\n{typed[1]}\n".encode())
                harness.assert_succeeded(self, result,
                                         f"{prompts[0]}{prompts[1]}{verdict}".encode())


class Platforms(unittest.TestCase):
    """What the documents say of each platform is what cmake/architectures.txt says:
    the packages' architectures, the glibc that the programs need, how each is built,
    with which libraries, and with which hardening."""

    ROWS = [row for row in platforms.rows() if "-linux-" in row["triple"]]
    CROSS = {row["preset"] for row in ROWS if row["preset"] != "release"}

    def test_readmes(self):
        # The architecture, the .rpm's one, and the oldest glibc, or none.
        expected = sorted((row["debian"], row["rpm"].replace("-", "–"),
                           "" if row["glibc"] == "-" else row["glibc"]) for row in self.ROWS)
        for name in ("README.md", "README.hr.md"):
            with self.subTest(name):
                rows = table_with(ROOT / name, "`.deb`")
                found = sorted((debian, rpm, "".join(re.findall(r"\d+\.\d+", glibc)))
                               for debian, rpm, glibc in rows)
                self.assertEqual(found, expected)

    def test_architectures(self):
        expected = sorted((row["preset"], row["debian"], row["rpm"].replace("-", "–"))
                          for row in self.ROWS)
        found = sorted((presets(preset)[0], debian.split(":")[0], rpm)
                       for preset, debian, _, rpm in table_with_header(
                           "| preset | Debian architecture |"))
        self.assertEqual(found, expected)

    def test_flavours_and_their_packages(self):
        flavours = table_with_header("| preset | host | what it builds |")
        cross = [set(presets(row[0])) for row in flavours if "cross-built, tested under qemu"
                 in row[2]]
        self.assertEqual(cross, [self.CROSS])
        needs = [(set(presets(names)), packages)
                 for names, packages in table_with_header("| preset | packages |")
                 if "qemu-user" in packages]
        self.assertEqual(set().union(*(names for names, _ in needs)), self.CROSS)
        multiarch = {row["preset"] for row in self.ROWS if row["libraries"] == "multiarch"}
        self.assertEqual([names for names, packages in needs if "libc6-dev:ARCH" in packages],
                         [multiarch])

    def test_linked_libraries(self):
        rows = table_with_header("| preset | linked in | from |")
        found = {}
        for preset, linked, source in rows:
            for name in presets(preset):
                found[name] = ("glibc" in linked, "cross compiler" in source)
        expected = {row["preset"]: (row["glibc"] == "-", row["libraries"] == "cross")
                    for row in self.ROWS}
        self.assertEqual(found, expected)

    def test_hardening(self):
        rows = table_with_header("| architecture | link mode |")
        found = {}
        for architectures, mode, _, relro, *_ in rows:
            for name in architectures.split(", "):
                found[name] = ("static PIE" in mode, "packed relocations" in mode,
                               relro == "full")
        expected = {row["debian"]: ("static-pie" in row["claims"],
                                    "packed-relocations" in row["claims"],
                                    "relro-full" in row["claims"]) for row in self.ROWS}
        self.assertEqual(found, expected)


def table_with_header(header: str) -> list[list[str]]:
    """The rows of the one table of BUILDING.md whose header line begins with `header`."""
    lines = (ROOT / "BUILDING.md").read_text(encoding="utf-8").split("\n")
    starts = [number for number, line in enumerate(lines) if line.startswith(header)]
    if len(starts) != 1:
        raise AssertionError(f"BUILDING.md: {len(starts)} tables headed {header!r}")
    rows = []
    for line in lines[starts[0] + 2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip().strip("|").split(" | ")])
    return rows
