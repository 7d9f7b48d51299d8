"""The documents say only what is true: each class below says what of it it checks.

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
import subprocess
import sys
import tempfile
import time
import unittest

import harness
import test_sumgauge

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "cmake"))
import platforms  # noqa: E402  (cmake/platforms.py, which reads the table)

ROOT = pathlib.Path(__file__).resolve().parent.parent
READMES = [ROOT / "README.md", *sorted(ROOT.glob("README.*.md"))]  # and translations
# Every language's manual pages: a folder of man/ is a language.
MANUALS = sorted(ROOT.glob("man/*.1")) + sorted(ROOT.glob("man/*/*.1"))
DOCUMENTS = [*READMES, ROOT / "BUILDING.md", *MANUALS]
PROMPT = "$ "
# How long a replay waits for the screen to show what it expects: a screen that shows
# something else is no hang, so this wait needs a limit, loose enough for a busy machine.
TIMEOUT = 60
# The escapes that a manual page's literal block may hold, as the terminal shows them.
ESCAPES = {r"\&": "", r"\e": "\\", r"\-": "-", r"\(aq": "'", r"\(ti": "~", r"\(ha": "^"}
ESCAPE = re.compile(r"\\(\(..|.)")
# What the programs print, as test_sumgauge and test_rangeprint hold the programs to it:
# sumgauge's two prompts, and every text, its verdicts and both programs' message for a
# failed write included.
PROMPTS = [test_sumgauge.PROMPT_1.decode(), test_sumgauge.PROMPT_2.decode()]
TEXTS = {*PROMPTS, *(text.decode() for text in (test_sumgauge.BIG, test_sumgauge.SMALL,
                                                 test_sumgauge.JUST_RIGHT)),
         *(f"{program}: write error" for program in ("sumgauge", "rangeprint"))}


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
    """A transcript typed into a real terminal, a detached tmux session, with send-keys,
    and read, as a person sees it, with capture-pane."""

    def __init__(self, tmux: list[str], expected: str):
        self.tmux = tmux
        self.expected = expected

    def do(self, *args: str) -> str:
        return subprocess.run([*self.tmux, *args], check=True, capture_output=True,
                              text=True).stdout

    def reach(self, end: int):
        """Waits until the screen shows exactly the expected text up to `end`, without
        the empty lines below it."""
        wanted = normal(self.expected[:end])
        deadline = time.monotonic() + TIMEOUT
        while (shown := self.do("capture-pane", "-p").rstrip("\n")) != wanted:
            if time.monotonic() > deadline:
                raise AssertionError(f"the screen shows\n{shown}\n\ninstead of\n{wanted}")
            time.sleep(0.02)

    def type(self, line: str):
        """Types `line` and Enter."""
        self.do("send-keys", "-l", line, ";", "send-keys", "Enter")

    def run(self, typed: list[list[str]]):
        text = self.expected
        sumgauge_prompt = re.compile("|".join(map(re.escape, PROMPTS)))
        # Where each command's text starts, after the first prompt of its line, and the
        # command.
        commands = [(match.start(1), match[1])
                    for match in re.finditer(re.escape(PROMPT) + "(.*)", text)]
        if len(typed) > len(commands):
            raise AssertionError(f"typed for {len(typed)} commands, of {len(commands)}")
        typed = typed + [[]] * (len(commands) - len(typed))
        ends = [where - len(PROMPT) for where, _ in commands[1:]] + [len(text)]
        for (where, command), lines, end in zip(commands, typed, ends):
            self.reach(where)
            self.type(command)
            cursor = where + len(command) + 1
            for line in lines:
                if line == "^D":
                    prompt = sumgauge_prompt.search(text, cursor, end)
                    where = prompt.end() if prompt else -1
                else:
                    where = text.find(line + "\n", cursor, end)
                if where < 0:
                    raise AssertionError(f"no place for {line!r} after {command!r}")
                self.reach(where)
                if line == "^D":
                    self.do("send-keys", "C-d")
                    cursor = where
                else:
                    self.type(line)
                    cursor = where + len(line) + 1
        if not text.endswith(PROMPT.rstrip()):  # the prompt follows on a line of its own
            self.expected = text + "\n" + PROMPT
        self.reach(len(self.expected))


def replay(typed: list[list[str]], text: str):
    """Replays a transcript in a terminal of its own: an interactive bash with the
    programs on its PATH, and nothing of the user's, in an empty folder. It keeps no
    history: ended by tmux, it would write it while its folder is removed. tmux runs the
    shell's command with the shell named by SHELL, the user's login shell, which need
    not be a POSIX shell (fish, for one), so its server is started with SHELL=/bin/sh."""
    programs = {os.path.dirname(harness.PROGRAM), os.path.dirname(os.environ["RANGEPRINT"])}
    bash = harness.tool("bash", "to run the transcripts' commands")
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as server:
        environment = {"PATH": os.pathsep.join([*sorted(programs), "/usr/bin", "/bin"]),
                       "HOME": folder, "TERM": "screen", "LANG": "C.UTF-8", "PS1": PROMPT,
                       "HISTFILE": ""}
        shell = shlex.join(["env", "-i", *(f"{k}={v}" for k, v in environment.items()),
                            bash, "--norc", "--noprofile"])
        tmux = [harness.tool("tmux", "to run the transcripts in a terminal"),
                "-S", os.path.join(server, "socket"), "-f", os.devnull]
        subprocess.run([*tmux, "new-session", "-d", "-x", "80", "-y", "24",
                        f"cd {shlex.quote(folder)} && exec {shell}"],
                       check=True, env={**os.environ, "SHELL": "/bin/sh"})
        try:
            Replay(tmux, text).run(typed)
        finally:
            # Ends the shell and what runs in it. Whatever happens here must not hide
            # the failure that may be leaving.
            subprocess.run([*tmux, "kill-server"], capture_output=True, check=False)


class Transcripts(unittest.TestCase):
    def test_documents(self):
        found = [transcript for path in READMES + MANUALS for transcript in transcripts(path)]
        self.assertTrue(found, "no transcript found")
        # Four at a time: most of the time is spent waiting for tmux.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            replays = [(where, pool.submit(replay, typed, text)) for where, typed, text in found]
        for where, done in replays:
            with self.subTest(where):
                done.result()


class QuotedTexts(unittest.TestCase):
    """A manual page's prose, rendered as man shows it, quotes a program's text (a prompt,
    a verdict, a message) exactly: every quotation with a word in it, in ‘…’ (mdoc's Ql),
    “…”, „…“, »…«, "…" or `…`, must be a text that the programs print. What is no text
    of theirs, a command or a key, is set in bold or italics instead."""

    LITERAL = re.compile(r"^\.(?:Bd -literal|EX)\b.*?^\.(?:Ed|EE)$", re.MULTILINE | re.DOTALL)
    QUOTED = re.compile(r'‘([^’]*)’|“([^”]*)”|„([^“]*)“|»([^«]*)«|"([^"]*)"|`([^`]*)`')

    def test_manual_pages(self):
        groff = harness.tool("groff", "to render the manual pages")
        for path in MANUALS:
            with self.subTest(str(path.relative_to(ROOT))):
                prose = self.LITERAL.sub("", path.read_text(encoding="utf-8"))
                # One line a paragraph, no bold or underline: quotations stay whole.
                shown = subprocess.run([groff, "-k", "-Tutf8", "-mandoc", "-rLL=2000n",
                                        "-P-cbou"], input=prose.encode(), check=True,
                                       capture_output=True).stdout.decode()
                quoted = ["".join(match.groups("")) for match in self.QUOTED.finditer(shown)]
                words = [text for text in quoted if re.search(r"[^\W\d_]{3}", text)]
                self.assertEqual([text for text in words if text not in TEXTS], [],
                                 f"quoted as the programs' texts, which are {sorted(TEXTS)}")
                self.assertTrue(words, "the page quotes none of the programs' texts")


# What a README's shape is made of: a code block, a heading, a table, a typed line.
SHAPE = re.compile(r"^(```.*?^```)$|^(#+) |^((?:\|[^\n]*\n)+)|^(<!-- typed:[^\n]*)$",
                   re.MULTILINE | re.DOTALL)


def shape(path: pathlib.Path) -> list:
    """A Markdown document's shape, in order: each code block without its comments (a
    transcript whole), each heading's level, each table's number of rows, each mark of
    typed lines."""
    found = []
    for code, heading, table, typed in SHAPE.findall(path.read_text(encoding="utf-8")):
        if code and not code.startswith("```console"):
            code = re.sub(r"[ \t]+#\s[^\n]*", "", code)
        found.append(code or heading or table.count("\n") or typed)
    return found


def platform_table(path: pathlib.Path) -> list[list[str]]:
    """The rows, each a list of its cells, of the one Markdown table of a document whose
    header names the `.deb`; the header and the line under it left out."""
    tables = [table.split("\n")[2:-1] for table in
              re.findall(r"^(?:\|[^\n]*\n)+", path.read_text(encoding="utf-8"), re.MULTILINE)
              if "`.deb`" in table.split("\n")[0]]
    if len(tables) != 1:
        raise AssertionError(f"{path.name}: {len(tables)} tables whose header names `.deb`")
    return [[cell.strip() for cell in row.strip("|").split(" | ")] for row in tables[0]]


class Readmes(unittest.TestCase):
    """Each translated README says what README.md says: the same headings, tables of as
    many rows, the same commands and code, the same transcripts."""

    def test_same_shape(self):
        english = shape(ROOT / "README.md")
        self.assertGreater(len(english), 10)
        for path in READMES[1:]:
            with self.subTest(path.name):
                self.assertEqual(shape(path), english)


class WindowsTexts(unittest.TestCase):
    """The session in each README of the Windows archive is what the program writes for
    the numbers typed there, with the console's echo of each typed line."""

    def test_sessions(self):
        for path in sorted((ROOT / "packaging" / "windows").glob("*.txt")):
            with self.subTest(path.name):
                lines = path.read_text(encoding="utf-8").split("\n")
                start = next(number for number, line in enumerate(lines)
                             if line.endswith("> .\\sumgauge"))
                first, second, verdict = (line.strip() for line in lines[start + 1:start + 4])
                typed = [line.removeprefix(prompt) for line, prompt in
                         zip((first, second), PROMPTS)]
                self.assertEqual([first, second], [p + t for p, t in zip(PROMPTS, typed)])
                result = harness.run(f"{typed[0]}\n{typed[1]}\n".encode())
                harness.assert_succeeded(self, result,
                                         f"{PROMPTS[0]}{PROMPTS[1]}{verdict}".encode())


@unittest.skipUnless("MANUALS" in os.environ, "a test of the Windows build's own texts")
class WindowsManuals(unittest.TestCase):
    """The sessions of sumgauge's manuals in the Windows archive, as the build rendered
    them into the folder MANUALS: in PowerShell (PS> 'TEXT' | .\\sumgauge) and in cmd
    (> echo TEXT| sumgauge), each followed by what the program writes for the line that
    the shell pipes in, which ends with CR LF."""

    SESSION = re.compile(r"^\s*(?:PS> '(.*)' \| \.\\sumgauge|> echo (.*)\| sumgauge)\r\n"
                         r"\s*(.*)\r$", re.M)

    def test_sessions(self):
        manuals = sorted(pathlib.Path(os.environ["MANUALS"]).glob("sumgauge*.txt"))
        self.assertTrue(manuals, "no manual of sumgauge in the archive's texts")
        for manual in manuals:
            sessions = self.SESSION.findall(manual.read_bytes().decode("utf-8-sig"))
            self.assertTrue(sessions, f"{manual.name} shows no session")
            for powershell, cmd, written in sessions:
                with self.subTest(manual=manual.name, typed=powershell or cmd):
                    result = harness.run(f"{powershell or cmd}\r\n".encode())
                    harness.assert_succeeded(self, result, written.encode())


class Platforms(unittest.TestCase):
    """What the documents say of the platforms is what cmake/architectures.txt and
    CMakePresets.json say."""

    maxDiff = None

    TABLE = platforms.rows()
    LINUX = [row for row in TABLE if "-linux-" in row["triple"]]
    # What a document may name only while the table builds it: a mention, and the
    # column of the table with a value that it needs in some row.
    FORMATS = [(r"\.rpm\b|rpmbuild|rpmlint|\bdnf\b|\bzypper\b", "rpm", r"^[^-]"),
               (r"\.deb\b|\blintian\b|dpkg --print-architecture|dpkg-deb", "debian", r"^[^-]"),
               (r"\bWindows\b|\.exe\b|mingw|\bWine\b", "triple", r"mingw|windows"),
               (r"\bwasm|\bWASI\b|WebAssembly", "triple", r"^wasm")]
    # A preset named in a command, by the kind of preset that the command takes.
    COMMAND = re.compile(r"(cmake --workflow|cmake --build|cmake|ctest|cpack)\b[^\n`|&;]*?"
                         r"--preset[ =]([\w.-]+)")
    KINDS = {"cmake --workflow": "workflowPresets", "cmake --build": "buildPresets",
             "cmake": "configurePresets", "ctest": "testPresets", "cpack": "packagePresets"}
    # A preset named in prose: "the `release` preset", "preset `test`", "predložak `test`".
    NAMED = re.compile(r"`([\w.-]+)`,? (?:presets?|flavours?)\b"
                       r"|\b(?:presets?|flavours?|predlo[žš]\w*) `([\w.-]+)`", re.IGNORECASE)

    def columns(self) -> list[str]:
        """The table's package architectures, which the platform tables show."""
        return [column for column in ("debian", "rpm") if column in self.TABLE[0]]

    def test_readmes(self):
        # Each package architecture, and the oldest glibc, or none.
        expected = sorted((*(row[column].replace("-", "–") for column in self.columns()),
                           "" if row["glibc"] == "-" else row["glibc"]) for row in self.LINUX)
        for path in READMES:
            with self.subTest(path.name):
                found = sorted((*cells[:-1], "".join(re.findall(r"\d+\.\d+", cells[-1])))
                               for cells in platform_table(path))
                self.assertEqual(found, expected)

    def test_building(self):
        # Each preset: its packages' architectures, how it links, where its libraries
        # come from, and its RELRO.
        def facts(row):
            claims = row["claims"].split(",")
            return (row["preset"],
                    ", ".join(row[column].replace("-", "–") for column in self.columns()),
                    "static-pie" in claims, "packed-relocations" in claims,
                    {"-": "the machine's"}.get(row["libraries"], row["libraries"]),
                    "full" if "relro-full" in claims else "partial")

        expected = sorted(facts(row) for row in self.LINUX)
        found = sorted((re.findall(r"`([\w-]+)`", preset)[0], packages,
                        "static PIE" in mode, "packed relocations" in mode,
                        libraries.rsplit(": ", 1)[-1], relro.split(":")[0])
                       for preset, packages, mode, libraries, relro
                       in platform_table(ROOT / "BUILDING.md"))
        self.assertEqual(found, expected)

    def test_formats_and_platforms(self):
        for mention, column, value in self.FORMATS:
            if any(re.search(value, row.get(column, "-")) for row in self.TABLE):
                continue
            named = [f"{path.relative_to(ROOT)}:{number + 1}: {line}" for path in DOCUMENTS
                     for number, line in enumerate(path.read_text(encoding="utf-8").split("\n"))
                     if re.search(mention, line)]
            with self.subTest(mention):
                self.assertEqual(named, [], f"{platforms.TABLE} has no {column} that matches "
                                            f"{value}, and these name it")

    def test_presets(self):
        declared = json.loads((ROOT / "CMakePresets.json").read_text(encoding="utf-8"))
        names = {kind: {preset["name"] for preset in declared.get(kind, [])}
                 for kind in self.KINDS.values()}
        unknown = []
        for path in [*DOCUMENTS, ROOT / "HACKING.md"]:
            text = path.read_text(encoding="utf-8")
            unknown += [f"{path.name}: {command} --preset {preset}"
                        for command, preset in self.COMMAND.findall(text)
                        if preset not in names[self.KINDS[command]]]
            unknown += [f"{path.name}: {match[0]}" for match in self.NAMED.finditer(text)
                        if (match[1] or match[2]) not in
                        names["workflowPresets"] | names["configurePresets"]]
        self.assertEqual(unknown, [], "presets that CMakePresets.json does not declare")
