#!/usr/bin/env python3
"""Makes a package's bytes depend on its contents alone.

    normalise.py ARCHIVE [FIELD]...

Rewrites a .tar.gz, .zip or .deb: entries come in name order, owned by root, with mode
755 (folders and executables) or 644, and every time stamp, the gzip header's included,
is SOURCE_DATE_EPOCH (now, when it is not set). A zip's times are written in UTC, not in
the builder's time zone. A .deb's control and data archives are normalised so too, and
its members written as dpkg-deb writes them. Its Installed-Size is counted from the sizes
of its files, as dpkg-gencontrol counts it, not from what they take on the file system
that CPack packed them on. The FIELDs, such as "Built-Using: glibc (= 2.36-9)", are added
to a .deb's control file: CPack cannot write every field that Debian knows. (An .rpm
cannot be rewritten: see cpack-stamp.cmake.)
"""

import gzip
import io
import os
import sys
import tarfile
import time
import zipfile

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


def main() -> int:
    path, *fields = sys.argv[1:]
    if path.endswith(".zip"):
        normalise_zip(path)
    elif path.endswith(".deb"):
        normalise_deb(path, fields)
    else:
        normalise_tar(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
