#!/usr/bin/env python3
"""The table of platforms, cmake/architectures.txt, read by the names of its columns.

    platforms.py [--where CONDITION]... COLUMN...

prints the named columns of every row that each --where holds for, one row a line,
in the table's order,
the values separated by spaces: read them with `while read -r preset debian ...`. A
"-" stays a "-", so that every value keeps its place. A CONDITION is COLUMN=VALUE,
COLUMN!=VALUE or COLUMN~REGEX (a search); a COLUMN=VALUE that leaves no row is an
error, since it names a row that should be there.

    platforms.py [--where CONDITION]... --json

prints those rows whole, as a JSON list of objects, for CMake's string(JSON) to read
(see Architectures.cmake). As a module:

    import platforms
    for row in platforms.rows(): row["preset"], row["debian"], ...

Each row is a dict from the column names to the values, "-" included.
"""

import argparse
import json
import os
import re
import signal
import sys

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "architectures.txt")


def rows(table: str = TABLE) -> list[dict[str, str]]:
    """The rows of the table, by the names of its first line that is no comment; the
    last column is the rest of the line."""
    with open(table, encoding="utf-8") as file:
        lines = [line.rstrip("\n") for line in file
                 if line.strip() and not line.startswith("#")]
    names = lines[0].split()
    found = []
    for line in lines[1:]:
        values = line.split(maxsplit=len(names) - 1)
        if len(values) != len(names):
            raise SystemExit(f"{table}: {len(values)} values, not {len(names)}: {line}")
        found.append(dict(zip(names, values)))
    # What names a platform's build, its packages or its compiler names no other.
    for column in ("preset", "debian", "rpm", "archive", "macros"):
        values = [row[column] for row in found if column in row and row[column] != "-"]
        twice = sorted({value for value in values if values.count(value) > 1})
        if twice:
            raise SystemExit(f"{table}: more than one row has the {column} {', '.join(twice)}")
    return found


def where(table_rows: list[dict[str, str]], condition: str) -> list[dict[str, str]]:
    """The rows for which `condition`, COLUMN=VALUE, COLUMN!=VALUE or COLUMN~REGEX,
    holds."""
    match = re.fullmatch(r"(\w+)(=|!=|~)(.*)", condition)
    if match is None or match[1] not in rows()[0]:
        raise SystemExit(f"--where {condition}: not COLUMN=VALUE, COLUMN!=VALUE or "
                         f"COLUMN~REGEX with a column of {TABLE}")
    column, operator, value = match.groups()
    if operator == "~":
        return [row for row in table_rows if re.search(value, row[column])]
    if operator == "!=":
        return [row for row in table_rows if row[column] != value]
    chosen = [row for row in table_rows if row[column] == value]
    if not chosen:
        raise SystemExit(f"{TABLE} has no row whose {column} is {value!r}")
    return chosen


def main() -> int:
    # A reader that wants only the first rows may close the pipe: stop as other tools do.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    table = rows()
    names = " ".join(table[0])
    parser = argparse.ArgumentParser(description=f"Rows of {TABLE}; its columns are {names}")
    parser.add_argument("--where", action="append", default=[], metavar="CONDITION",
                        help="COLUMN=VALUE, COLUMN!=VALUE or COLUMN~REGEX")
    parser.add_argument("--json", action="store_true", help="the rows whole, as JSON")
    parser.add_argument("columns", nargs="*", metavar="COLUMN")
    arguments = parser.parse_intermixed_args()
    unknown = [column for column in arguments.columns if column not in table[0]]
    if unknown or not (arguments.columns or arguments.json):
        parser.error(f"name COLUMNs among {names}, or ask for --json")
    chosen = table
    for condition in arguments.where:
        chosen = where(chosen, condition)
    if arguments.json:
        print(json.dumps(chosen))
        return 0
    for row in chosen:
        print(" ".join(row[column] for column in arguments.columns))
    return 0


if __name__ == "__main__":
    sys.exit(main())
