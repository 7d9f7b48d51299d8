#!/usr/bin/env python3
"""Rewrites a .tar.gz, .zip or .deb so that its bytes depend on its contents alone.

    normalise-archive.py ARCHIVE

Entries come in name order, owned by root, with mode 755 (folders and executables) or
644, and every time stamp, the gzip header's included, is SOURCE_DATE_EPOCH (now, when
it is not set). A zip's times are written in UTC, not in the builder's time zone. A .deb
is already in order inside; only the modes of its three members follow the umask.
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


def normalise_tar(path: str):
    with tarfile.open(path) as archive:
        entries = sorted(((member, archive.extractfile(member)) for member in archive),
                         key=lambda entry: entry[0].name)
        contents = [(member, file.read() if file else None) for member, file in entries]
    output = io.BytesIO()
    with tarfile.open(fileobj=output, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for member, data in contents:
            member.mode = mode(member.isdir(), member.mode)
            member.uid = member.gid = 0
            member.uname = member.gname = "root"
            member.mtime = EPOCH
            archive.addfile(member, io.BytesIO(data) if data is not None else None)
    with open(path, "wb") as file, gzip.GzipFile(filename="", mode="wb", fileobj=file,
                                                  compresslevel=9, mtime=EPOCH) as packed:
        packed.write(output.getvalue())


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


def normalise_deb(path: str):
    """Sets each ar member's mode to 644, as dpkg-deb writes it."""
    with open(path, "r+b") as file:
        data = bytearray(file.read())
        offset = len(b"!<arch>\n")
        while offset < len(data):  # 60-byte headers: the mode is 8 bytes at 40
            data[offset + 40:offset + 48] = b"100644  "
            size = int(data[offset + 48:offset + 58])
            offset += 60 + size + size % 2
        file.seek(0)
        file.write(data)


def main() -> int:
    path = sys.argv[1]
    if path.endswith(".zip"):
        normalise_zip(path)
    elif path.endswith(".deb"):
        normalise_deb(path)
    else:
        normalise_tar(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
