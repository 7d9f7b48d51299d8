#!/usr/bin/env python3
"""Writes a text as Notepad shows it rightly: UTF-8 with a byte order mark, and CR LF
line ends.

    windows_text.py TEXT OUTPUT
    windows_text.py --manual GROFF PAGE OUTPUT

The second form renders a manual page as plain text first, with groff, 78 columns
wide, without bold, underlining or colour.
"""

import subprocess
import sys


def main() -> int:
    if sys.argv[1] == "--manual":
        groff, page, output = sys.argv[2:]
        text = subprocess.run([groff, "-k", "-mandoc", "-Tutf8", "-P-cbou", "-rLL=78n", page],
                              check=True, capture_output=True, text=True).stdout
    else:
        source, output = sys.argv[1:]
        with open(source, encoding="utf-8") as file:
            text = file.read()
    with open(output, "w", encoding="utf-8-sig", newline="\r\n") as file:
        file.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
