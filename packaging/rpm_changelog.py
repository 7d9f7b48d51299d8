#!/usr/bin/env python3
"""Writes a Debian changelog as the %changelog of an .rpm.

    rpm_changelog.py DPKG-PARSECHANGELOG CHANGELOG RELEASE OUTPUT

Every entry of CHANGELOG, as DPKG-PARSECHANGELOG reads it, goes into OUTPUT, newest
first: its date, its author and its version with the package's RELEASE, then its items.
check_packages.py compares an .rpm's changelog with the same text.
"""

import email.parser
import email.utils
import subprocess
import sys


def rpm_changelog(parser: str, changelog: str, release: str) -> str:
    """The changelog as rpm reads it, with each percent sign doubled: rpm expands
    macros in it."""
    stanzas = subprocess.run([parser, "--file", changelog, "--all",
                              "--format", "rfc822"], check=True, capture_output=True,
                             text=True).stdout.strip().split("\n\n")
    rpm = []
    for stanza in stanzas:
        fields = email.parser.HeaderParser().parsestr(stanza)
        stamp = email.utils.parsedate_to_datetime(fields["Date"]).strftime("%a %b %d %Y")
        rpm.append(f"* {stamp} {fields['Maintainer']} - {fields['Version']}-{release}")
        # The Changes field: the entry's title line, then its body, each line with the
        # field's space in front and an empty one as a lone dot. The body's lines are
        # "  * item" and its "    continued" lines.
        _, *body = fields["Changes"].strip("\n").split("\n")
        for line in body:
            line = line[1:]
            if line not in ("", "."):
                line = line[2:]
                rpm.append("- " + line[2:] if line.startswith("* ") else line)
        rpm.append("")
    return "\n".join(rpm).replace("%", "%%")


def main() -> int:
    parser, changelog, release, output = sys.argv[1:]
    with open(output, "w", encoding="utf-8") as file:
        file.write(rpm_changelog(parser, changelog, release))
    return 0


if __name__ == "__main__":
    sys.exit(main())
