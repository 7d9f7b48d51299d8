#!/usr/bin/env python3
"""What the packaging needs beyond CPack.

    archive.py normalise ARCHIVE [FIELD]...
        Rewrites a .tar.gz, .zip or .deb so that its bytes depend on its contents alone.
        Entries come in name order, owned by root, with mode 755 (folders and
        executables) or 644, and every time stamp, the gzip header's included, is
        SOURCE_DATE_EPOCH (now, when it is not set). A zip's times are written in UTC,
        not in the builder's time zone. A .deb's control and data archives are
        normalised so too, and its members written as dpkg-deb writes them. Its
        Installed-Size is counted from the sizes of its files, as dpkg-gencontrol
        counts it, not from what they take on the file system that CPack packed them
        on. The FIELDs, such as "Built-Using: glibc (= 2.36-9)", are added to a .deb's
        control file: CPack cannot write every field that Debian knows.

    archive.py rpm-changelog CHANGELOG RELEASE OUTPUT
        Writes the entries of CHANGELOG, a Debian changelog, into OUTPUT as the
        %changelog of an .rpm: each entry's date, author and version, the newest
        with the package's RELEASE, and its text.

    archive.py stage SOURCE FOLDER
        Fills FOLDER with the source files of the project in SOURCE, for the source
        package: the files that git tracks, when SOURCE is the top of a git checkout,
        or else those that SOURCE/packaging/source-files.txt lists, as in an unpacked
        source package. Nothing else is taken, whatever lies in the tree. The list is
        written into FOLDER too.
"""

import email.utils
import gzip
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import time
import zipfile

FILE_LIST = os.path.join("packaging", "source-files.txt")

EPOCH = int(os.environ.get("SOURCE_DATE_EPOCH", time.time()))


def mode(is_folder: bool, old_mode: int) -> int:
    return 0o755 if is_folder or old_mode & 0o111 else 0o644


def normalised_tar(packed: bytes, edit=lambda name, data: data) -> bytes:
    """A .tar.gz with the same files, normalised; `edit` may change a file's bytes."""
    with tarfile.open(fileobj=io.BytesIO(packed)) as archive:
        # CPack writes a folder that two components share once for each of them.
        members = {member.name: member for member in archive}.values()
        entries = sorted(((member, archive.extractfile(member)) for member in members),
                         key=lambda entry: entry[0].name)
        contents = [(member, edit(member.name, file.read()) if file else None)
                    for member, file in entries]
    output = io.BytesIO()
    with tarfile.open(fileobj=output, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for member, data in contents:
            member.mode = mode(member.isdir(), member.mode)
            member.uid = member.gid = 0
            member.uname = member.gname = "root"
            member.mtime = EPOCH
            if data is not None:
                member.size = len(data)
            archive.addfile(member, io.BytesIO(data) if data is not None else None)
    return gzip.compress(output.getvalue(), compresslevel=9, mtime=EPOCH)


def normalise_tar(path: str):
    with open(path, "rb") as file:
        packed = file.read()
    with open(path, "wb") as file:
        file.write(normalised_tar(packed))


def normalise_zip(path: str):
    with zipfile.ZipFile(path) as archive:
        contents = [(info, archive.read(info)) for info in archive.infolist()]
    stamp = time.gmtime(max(EPOCH, 315532800))[:6]  # a zip cannot hold times before 1980
    with zipfile.ZipFile(path, "w") as archive:
        for old, data in sorted(contents, key=lambda entry: entry[0].filename):
            info = zipfile.ZipInfo(old.filename, date_time=stamp)
            info.create_system = 3  # Unix, so that the modes below count
            is_folder = old.is_dir()
            kind = 0o040000 if is_folder else 0o100000
            info.external_attr = (kind | mode(is_folder, old.external_attr >> 16)) << 16
            info.external_attr |= 0x10 if is_folder else 0  # the MS-DOS folder attribute
            info.compress_type = zipfile.ZIP_STORED if is_folder else zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)


def installed_size(members: list[tarfile.TarInfo]) -> int:
    """The Installed-Size of the members of a .deb's data archive, in KiB, as
    dpkg-gencontrol counts it: each file and symbolic link rounded up to whole KiB, the
    content of hard links once, and 1 for anything else, its top folder included."""
    top = 0 if any(member.name in (".", "./") for member in members) else 1
    return top + sum(-(-member.size // 1024) if member.isfile()
                     else -(-len(member.linkname) // 1024) if member.issym()
                     else 0 if member.islnk() else 1 for member in members)


def normalise_deb(path: str, fields: list[str]):
    """Normalises the control and data archives, writes each ar member with mode 644,
    as dpkg-deb does, counts the Installed-Size from the files, and adds `fields`,
    lines such as "Built-Using: glibc (= 2.36-9)", to the control file."""
    with open(path, "rb") as file:
        data = file.read()
    members = []
    offset = len(b"!<arch>\n")
    while offset < len(data):  # 60-byte headers: name, time, owner, group, mode, size
        name = data[offset:offset + 16].decode().rstrip()
        size = int(data[offset + 48:offset + 58])
        members.append((name, data[offset + 60:offset + 60 + size]))
        offset += 60 + size + size % 2
    data_archive = next(member for name, member in members if name.startswith("data.tar"))
    with tarfile.open(fileobj=io.BytesIO(data_archive)) as files:
        size_field = f"Installed-Size: {installed_size(files.getmembers())}"

    def edit_control(name: str, data: bytes) -> bytes:
        if name != "./control":
            return data
        lines = [size_field if line.startswith("Installed-Size:") else line
                 for line in data.decode().rstrip("\n").splitlines()]
        if size_field not in lines:
            lines.append(size_field)
        return "\n".join([*lines, *fields, ""]).encode()

    output = bytearray(b"!<arch>\n")
    for name, member in members:
        if name.startswith(("control.tar", "data.tar")):
            member = normalised_tar(member, edit_control)
        output += f"{name:<16}{EPOCH:<12}{0:<6}{0:<6}{'100644':<8}{len(member):<10}`\n".encode()
        output += member + (b"\n" if len(member) % 2 else b"")
    with open(path, "wb") as file:
        file.write(output)


def rpm_changelog(changelog: str, release: str, output: str):
    """The entries of a Debian changelog as an .rpm's %changelog, newest first."""
    with open(changelog, encoding="utf-8") as file:
        text = file.read()
    # "name (version) ...", the items, " -- author  date"
    entries = re.findall(r"^\S+ \(([^)]+)\)[^\n]*\n(.*?)^ -- ([^\n]+?)  ([^\n]+)$",
                         text, re.MULTILINE | re.DOTALL)
    if not entries:
        raise SystemExit(f"{changelog} has no entry")
    rpm = []
    for index, (version, body, author, date) in enumerate(entries):
        stamp = email.utils.parsedate_to_datetime(date).strftime("%a %b %d %Y")
        rpm.append(f"* {stamp} {author} - {version}{'' if index else '-' + release}")
        for line in body.strip("\n").splitlines():
            if line.strip():  # "  * item" and its "    continued" lines
                line = line[2:]
                rpm.append("- " + line[2:] if line.startswith("* ") else line)
        rpm.append("")
    with open(output, "w", encoding="utf-8") as file:
        # rpm expands macros in the changelog: a percent sign is doubled to stay one.
        file.write("\n".join(rpm).replace("%", "%%"))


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
    command, *args = sys.argv[1:]
    if command == "stage":
        stage(*args)
    elif command == "rpm-changelog":
        rpm_changelog(*args)
    elif args[0].endswith(".zip"):
        normalise_zip(args[0])
    elif args[0].endswith(".deb"):
        normalise_deb(args[0], args[1:])
    else:
        normalise_tar(args[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
