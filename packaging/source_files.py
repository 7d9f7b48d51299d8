#!/usr/bin/env python3
"""Stages the project's source files, and nothing else, for the source package.

    source_files.py SOURCE FOLDER

Fills FOLDER with the source files of the project in SOURCE: the files that git tracks,
when SOURCE is the top of a git checkout, or else those that
SOURCE/packaging/source-files.txt lists, as in an unpacked source package. Nothing else
is taken, whatever lies in the tree. The list is written into FOLDER too.
"""

import os
import shutil
import subprocess
import sys

FILE_LIST = os.path.join("packaging", "source-files.txt")


def source_files(source: str) -> list[str]:
    """The project's files, relative to `source`: git's list in a checkout of its own
    (a tree inside someone else's checkout, an unpacked source package in a packaging
    repository, for one, is not), else the list of an unpacked source package."""
    if os.path.exists(os.path.join(source, ".git")):
        try:
            listing = subprocess.run(["git", "ls-files", "-z"], cwd=source, check=True,
                                     capture_output=True).stdout.decode()
        except FileNotFoundError:
            raise SystemExit(f"{source} is a git checkout, and git is not installed to "
                             "list its files") from None
        except subprocess.CalledProcessError as error:
            raise SystemExit(f"git cannot list the files of {source}:\n"
                             f"{error.stderr.decode().strip()}") from None
        return [path for path in listing.split("\0") if path]
    try:
        with open(os.path.join(source, FILE_LIST), encoding="utf-8") as file:
            return file.read().splitlines()
    except FileNotFoundError:
        raise SystemExit(f"{source} is neither a git checkout nor an unpacked source "
                         f"package with {FILE_LIST}: which files are the source is "
                         "unknown") from None


def stage(source: str, folder: str):
    # A file deleted from the work tree and not yet from git is left out.
    files = sorted({path for path in source_files(source)
                    if os.path.lexists(os.path.join(source, path))} | {FILE_LIST})
    shutil.rmtree(folder, ignore_errors=True)
    for path in files:
        if path == FILE_LIST:
            continue  # written below
        os.makedirs(os.path.join(folder, os.path.dirname(path)), exist_ok=True)
        shutil.copy2(os.path.join(source, path), os.path.join(folder, path),
                     follow_symlinks=False)
    os.makedirs(os.path.join(folder, os.path.dirname(FILE_LIST)), exist_ok=True)
    with open(os.path.join(folder, FILE_LIST), "w", encoding="utf-8") as file:
        file.writelines(f"{path}\n" for path in files)


def main() -> int:
    source, folder = sys.argv[1:]
    stage(source, folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
