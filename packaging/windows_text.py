#!/usr/bin/env python3
"""Writes a text of the Windows archive as Notepad shows it rightly: UTF-8 with a byte
order mark, and CR LF line ends, after a note on how to read it (cmd shows UTF-8 only
after chcp 65001), in Croatian where the text's name has .hr.

    windows_text.py TEXT OUTPUT
    windows_text.py --manual GROFF PAGE OUTPUT

The second form renders a manual page with groff, 78 columns wide, without bold,
underlining or colour, and with the register windows set, on which the page's
".if r windows" and ".if !r windows" keep what holds on Windows alone or Linux alone.
The manual pages and the READMEs of windows/ fail, unwritten, where a line is wider
than 79 columns or holds what only a Unix shell runs: its prompt, a Unix tool, a signal.
"""

import pathlib
import re
import subprocess
import sys

HOW_TO_READ = {
    "en": "This text is UTF-8. Open it in Notepad, or run chcp 65001 in cmd before type.\n",
    "hr": "Ovaj je tekst u kodiranju UTF-8. Otvorite ga u Notepadu.\n"
          "U cmd-u prije naredbe type pokrenite naredbu chcp 65001.\n",
}
UNIX_ONLY = re.compile(r"\$ |\|\s*(head|tail|cut|wc)\b|\bprintf\b|\bSIG[A-Z]+")


def check(text: str, output: str):
    for number, line in enumerate(text.split("\n"), start=1):
        if len(line) > 79:
            sys.exit(f"{output}:{number}: wider than 79 columns: {line}")
        if found := UNIX_ONLY.search(line):
            sys.exit(f"{output}:{number}: {found.group(0)!r} works only in Unix: {line}")


def main() -> int:
    if sys.argv[1] == "--manual":
        groff, page, output = sys.argv[2:]
        text = subprocess.run([groff, "-k", "-mandoc", "-Tutf8", "-P-cbou", "-rLL=78n",
                               "-rwindows=1", page],
                              check=True, capture_output=True, text=True).stdout
        check(text, output)
    else:
        source, output = sys.argv[1:]
        text = pathlib.Path(source).read_text(encoding="utf-8")
        if pathlib.Path(source).parent.name == "windows":
            check(text, output)
    language = "hr" if ".hr." in pathlib.Path(output).name else "en"
    with open(output, "w", encoding="utf-8-sig", newline="\r\n") as file:
        file.write(HOW_TO_READ[language] + "\n" + text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
