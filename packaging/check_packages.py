#!/usr/bin/env python3
"""Checks the packages of a release, as they are, for the faults that a change to the
packaging could bring in unseen.

    check_packages.py FOLDER
    check_packages.py --promised VERSION

Reads every .deb, .rpm, .tar.gz and .zip in FOLDER (dist/ after packaging/release, or
the folder of one build) with dpkg-deb, rpm, rpm2archive and readelf, and finds what to
expect in the table of platforms and the changelog:

  - each executable is built for the ABI of its package's architecture: its ELF class,
    byte order, machine and flags, and on ARM the processor and the float convention
    of its build attributes (armhf is ARMv7 with floats passed in VFP registers, armel
    ARMv5 with none);
  - the notices name exactly the licences of what is linked in or loaded: GCC's and
    glibc's on Linux; on Windows GCC's, and each group of the mingw-w64 runtime's and
    of winpthreads', or, built with Visual Studio (a -msvc.zip), Microsoft's;
  - every archive lists its members in name order, whatever order the file system that
    they were packed on gave;
  - every file in a .deb, an .rpm or a .tar.gz has the time of SOURCE_DATE_EPOCH, or of
    the changelog's newest entry when that is not set, whenever its source was written;
  - every text in the Windows archive is UTF-8 with a byte order mark and CR LF line
    ends, without Markdown;
  - a .deb's Installed-Size is the size of its files, counted as dpkg-gencontrol counts;
  - an .rpm owns no folder but its own, and its changelog is packaging/changelog;
  - the bill of materials of a release names each package as it is (see check_bill).

With --promised, it prints each platform's preset with the packages that it makes.

Prints one line for each fault found, and exits with 1 if there is any.
"""

import functools
import glob
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import urllib.parse
import zipfile

import normalise  # beside this file
import rpm_changelog
from notices import COMPILER_RT, GCC, GLIBC, LIBCXX, MINGW, MSVC, WASI_LIBC

HERE = os.path.dirname(os.path.abspath(__file__))
CHANGELOG = os.path.join(HERE, "changelog")
sys.path.insert(0, os.path.join(HERE, os.pardir, "cmake"))
import platforms  # noqa: E402  (cmake/platforms.py, beside the table)

ROWS = platforms.rows()

# The ABI of each architecture, by its Debian and its RPM name, as the table of
# platforms gives it: the fields of readelf's file header (the flags name ARM's float
# convention, MIPS's ABI and ISA, POWER's ELF ABI version, RISC-V's float ABI), and the
# build attributes (readelf -A) that must be there with these values, or, for None,
# must be absent.
DATA = {"little": "2's complement, little endian", "big": "2's complement, big endian"}


def abi_table() -> dict[tuple, dict]:
    table = {}
    for row in ROWS:
        if row["debian"] == "-":
            continue
        fields = dict(field.split("=", 1) for field in row["abi"].strip().split("|"))
        fields["Data"] = DATA[fields["Data"]]
        table[row["debian"], None if row["rpm"] == "-" else row["rpm"]] = {
            key: None if value == "-" else value for key, value in fields.items()}
    return table


ABI = abi_table()

# The licences that the notices must name, one "Licence:" line each. On Linux, GCC's
# runtime and glibc, linked in or loaded; on Windows, GCC's runtime, and the groups of
# Debian's copyright file for mingw-w64 that the linked-in parts of its runtime and of
# winpthreads come under. (The project's own licence is a file of its own, LICENSE.)
LINUX_LICENCES = {GCC.licence, GLIBC.licence}
WINDOWS_LICENCES = {
    GCC.licence, MINGW.licence,
    "ZPL-2.1", "public-domain", "Lucent", "David-Gay", "Keith-Marshall",  # the runtime
    "expat", "BSD-3-clause-Lockless",  # winpthreads
}
MSVC_LICENCES = {project.licence for project in MSVC}
# In WebAssembly, wasi-libc's parts, libc++ and compiler-rt; the page adds xterm.js and
# its fit add-on.
WASM_PROJECTS = (LIBCXX, WASI_LIBC, COMPILER_RT)
WASM_LICENCES = {project.licence for project in WASM_PROJECTS}
WEB_LICENCES = WASM_LICENCES | {"MIT"}


# What the table's WebAssembly platforms' archives are named for.
WASM_ARCHIVES = {row["archive"] for row in ROWS if row["triple"].startswith("wasm32-")}

failures: list[str] = []
NOTICES: dict[str, str] = {}  # the text of each package's notices, by its name


def fail(package: str, message: str):
    failures.append(f"{os.path.basename(package)}: {message}")


def run(*command: str) -> bytes:
    # In the C locale: in another, the tools may translate what they write.
    return subprocess.run(command, check=True, capture_output=True,
                          env={**os.environ, "LC_ALL": "C"}).stdout


def tar_files(data: bytes) -> tuple[list[tarfile.TarInfo], dict[str, bytes]]:
    """The members of a tar archive, and the contents of its regular files by name."""
    with tarfile.open(fileobj=io.BytesIO(data)) as packed:
        return packed.getmembers(), {member.name: packed.extractfile(member).read()
                                     for member in packed if member.isfile()}


def rpm_files(package: str) -> dict[str, bytes]:
    """The contents of an .rpm's regular files by name, as rpm itself unpacks them."""
    with open(package, "rb") as packed:
        return tar_files(subprocess.run(["rpm2archive", "--nocompression", "-"], stdin=packed,
                                        check=True, capture_output=True).stdout)[1]


@functools.cache
def release_time() -> int:
    """SOURCE_DATE_EPOCH, or the time of the changelog's newest entry."""
    return int(os.environ.get("SOURCE_DATE_EPOCH") or run(
        "dpkg-parsechangelog", "--file", CHANGELOG, "--show-field", "Timestamp"))


def check_times(package: str, times: dict[str, int]):
    other = {name: time for name, time in times.items() if time != release_time()}
    if other:
        name = min(other)
        fail(package, f"{len(other)} of its files have another time than {release_time()}, "
                      f"such as {name}: {other[name]}")


def check_order(package: str, what: str, names: list[str]):
    if names != sorted(names):
        first = next(i for i, (a, b) in enumerate(zip(names, sorted(names))) if a != b)
        fail(package, f"{what} lists its members out of name order: {names[first]} "
                      f"where {sorted(names)[first]} belongs")


def elf_abi(path: str) -> dict[str, str | None]:
    """The fields of an executable's file header and its build attributes."""
    text = run("readelf", "--file-header", "--arch-specific", path).decode()
    fields = dict(re.findall(r"^\s+(Class|Data|Machine|Flags):\s+(.*?)\s*$", text, re.M))
    fields.update(re.findall(r"^\s+(Tag_\w+): (.*?)\s*$", text, re.M))
    return fields


def shown(value: str | None) -> str:
    return "absent" if value is None else repr(value)


def check_executables(package: str, architecture: tuple, executables: dict[str, bytes]):
    if not executables:
        fail(package, "holds no executable")
    expected = ABI[architecture]
    with tempfile.TemporaryDirectory() as folder:
        for name, data in sorted(executables.items()):
            path = os.path.join(folder, os.path.basename(name))
            with open(path, "wb") as file:
                file.write(data)
            found = elf_abi(path)
            for field, value in expected.items():
                if found.get(field) != value:
                    fail(package, f"{name} is not {architecture[0]} code: {field} is "
                                  f"{shown(found.get(field))}, expected {shown(value)}")


def check_deb(package: str):
    architecture = run("dpkg-deb", "--field", package, "Architecture").decode().strip()
    row = next((row for row in ABI if row[0] == architecture), None)
    if row is None:
        fail(package, f"architecture {architecture!r} is not one that the packages know")
        return
    control, data = (tar_files(run("dpkg-deb", option, package))
                     for option in ("--ctrl-tarfile", "--fsys-tarfile"))
    check_order(package, "control.tar", [member.name for member in control[0]])
    members, files = data
    check_order(package, "data.tar", [member.name for member in members])
    check_times(package, {member.name: member.mtime for member in members})
    size = run("dpkg-deb", "--field", package, "Installed-Size").decode().strip()
    if size != str(normalise.installed_size(members)):
        fail(package, f"Installed-Size is {size}, and its files take "
                      f"{normalise.installed_size(members)} KiB")
    copyright_file = next((data for name, data in files.items()
                           if name.endswith("/copyright")), b"")
    check_licences(package, "the copyright file", copyright_file.decode(), LINUX_LICENCES)
    check_executables(package, row, {name: data for name, data in files.items()
                                     if "/bin/" in name})


def check_rpm(package: str):
    query = run("rpm", "-qp", "--queryformat", "%{NAME} %{RELEASE} %{ARCH}", package)
    name, release, architecture = query.decode().split()
    row = next((row for row in ABI if row[1] == architecture), None)
    if row is None:
        fail(package, f"architecture {architecture!r} is not one that the packages know")
        return

    # Only its own folders: the system's belong to the system's packages.
    own = {f"/usr/share/doc/{name}", f"/usr/share/licenses/{name}"}
    listing = run("rpm", "-qp", "--queryformat",
                  "[%{FILEMODES:perms} %{FILEMTIMES} %{FILENAMES}\n]", package).decode()
    listing = [line.split(" ", 2) for line in listing.splitlines()]
    folders = {path for modes, _, path in listing if modes.startswith("d")}
    check_times(package, {path: int(time) for _, time, path in listing})
    if folders != own:
        fail(package, f"owns the folders {sorted(folders)}, expected only {sorted(own)}")

    # The changelog: packaging/changelog, as rpm_changelog.py writes it for rpm.
    expected = rpm_changelog.rpm_changelog("dpkg-parsechangelog", CHANGELOG, release)
    found = run("rpm", "-qp", "--changelog", package).decode()
    if found.split() != expected.replace("%%", "%").split():
        fail(package, f"its changelog is {found!r}, and packaging/changelog gives "
                      f"{expected!r}")

    files = rpm_files(package)
    notices = files.get(f"./usr/share/licenses/{name}/THIRD-PARTY-NOTICES", b"")
    check_licences(package, "THIRD-PARTY-NOTICES", notices.decode(), LINUX_LICENCES)
    check_executables(package, row, {path: data for path, data in files.items()
                                     if "/bin/" in path})


def check_licences(package: str, notices: str, text: str, expected: set[str]):
    NOTICES[os.path.basename(package)] = text
    licences = set(re.findall(r"^\s*Licence: (.*?)\s*$", text, re.M))
    if licences != expected:
        fail(package, f"{notices} lacks the licences {sorted(expected - licences)} and "
                      f"has the unexpected {sorted(licences - expected)}")


# What a text for Windows must not hold: Markdown's code, links, emphasis and comments.
MARKDOWN = re.compile(r"`|\]\(|\*\*|<!--")


def check_zip(package: str):
    with zipfile.ZipFile(package) as packed:
        names = packed.namelist()
        texts = {name: packed.read(name) for name in names if name.endswith(".txt")}
    notices = [text for name, text in texts.items()
               if name.endswith("/THIRD-PARTY-NOTICES.txt")]
    check_order(package, "the zip", names)
    if package.endswith("-web.zip"):
        check_licences(package, "THIRD-PARTY-NOTICES.txt", b"".join(notices).decode(),
                       WEB_LICENCES)
        return
    check_licences(package, "THIRD-PARTY-NOTICES.txt", b"".join(notices).decode("utf-8-sig"),
                   MSVC_LICENCES if package.endswith("-msvc.zip") else WINDOWS_LICENCES)
    # Each text as Notepad shows it rightly: UTF-8 with a byte order mark, CR LF line
    # ends alone; and the project's own, no Markdown (the notices quote others' texts).
    for name, text in sorted(texts.items()):
        if not text.startswith(b"\xef\xbb\xbf"):
            fail(package, f"{name} has no byte order mark")
        if text.count(b"\n") != text.count(b"\r\n"):
            fail(package, f"{name} has line ends other than CR LF")
        markdown = MARKDOWN.search(text.decode("utf-8-sig"))
        if markdown and not name.endswith("/THIRD-PARTY-NOTICES.txt"):
            fail(package, f"{name} holds Markdown: {markdown[0]!r}")


def check_tar(package: str):
    with tarfile.open(package) as packed:
        names = packed.getnames()
        check_times(package, {member.name: member.mtime for member in packed})
        notices = [n for n in names if n.endswith("/THIRD-PARTY-NOTICES")]
        text = packed.extractfile(notices[0]).read().decode() if len(notices) == 1 else ""
    check_order(package, "the .tar.gz", names)
    if not re.search(r"-[0-9.]+\.tar\.gz$", package):  # not the source package
        wasm = any(package.endswith(f"-{archive}.tar.gz") for archive in WASM_ARCHIVES)
        check_licences(package, "THIRD-PARTY-NOTICES", text,
                       WASM_LICENCES if wasm else LINUX_LICENCES)


# The bill of materials of a release, where the folder has one (see sbom.py): every package of the
# folder, and nothing else, is in it with its SHA-256 and, for a .deb or an .rpm, the
# version that the package gives itself; the components of each are exactly those that
# its notices name as linked in ("Components:" lines), and those that the table leads
# to expect: libstdc++ and libgcc in every Linux and Windows package, glibc where the
# programs are static, mingw-w64 on Windows (Microsoft's libraries in the Visual Studio
# build's), the LLVM and WASI libraries in WebAssembly, and xterm.js with its fit
# add-on in the page. A .deb's Built-Using names the Debian source packages of their
# purls, and an .rpm's Provides their versions.
# The format itself is checked against CycloneDX's schema by CycloneDX's own library.
WASM = {library for project in WASM_PROJECTS for library in project.libraries}


def promised(version: str):
    """Each row of the table, with the names of the packages that its build makes."""
    for row in ROWS:
        names = []
        if row["debian"] != "-":
            names.append(f"konzola_{version}_{row['debian']}.deb")
        if row["rpm"] != "-":
            names.append(f"konzola-{version}-1.{row['rpm']}.rpm")
        archive = "zip" if row["triple"].endswith("-mingw32") else "tar.gz"
        names.append(f"konzola-{version}-{row['archive']}.{archive}")
        # A WebAssembly build packs the page that runs it, too.
        if row["triple"].startswith("wasm32-"):
            names.append(f"konzola-{version}-web.zip")
        yield row, names


def expected(name: str, version: str) -> set[str] | None:
    """What the table leads to expect in a package, by its name; None for the source."""
    if name == f"konzola-{version}.tar.gz":
        return None
    # The Visual Studio build's archive is named after the Windows one, for its compiler.
    msvc = name.endswith("-msvc.zip")
    row = next((row for row, names in promised(version)
                if name.replace("-msvc.zip", ".zip") in names
                and (not msvc or row["triple"].endswith("-mingw32"))), None)
    if row is None:
        raise SystemExit(f"check: {name} is no package that the table promises")
    if row["triple"].startswith("wasm32-"):
        page = {"xterm.js", "xterm.js-addon-fit"}
        return WASM | (page if name.endswith("-web.zip") else set())
    if msvc:
        return {library for project in MSVC for library in project.libraries}
    if row["triple"].endswith("-mingw32"):
        return {*GCC.libraries, *MINGW.libraries}
    return {*GCC.libraries, *(GLIBC.libraries if row["glibc"] == "-" else ())}


def check_versions(path: str, entry: dict, parts: list[dict]):
    """Where the bill's version of a .deb or an .rpm, and those of its components, are
    not the package's own: its Version, and its Built-Using or its Provides."""
    if path.endswith(".deb"):
        version, linked = (run("dpkg-deb", "--field", path, field).decode()
                           for field in ("Version", "Built-Using"))
        found = {f"{source} (= {urllib.parse.unquote(debian_version)})"
                 for source, debian_version in
                 (re.fullmatch(r"pkg:deb/debian/(.+)@(.+)\?arch=source", part["purl"]).groups()
                  for part in parts if "purl" in part)}
        linked = {source for source in linked.strip().split(", ") if source}
    else:
        version, linked = run(
            "rpm", "-qp", "--queryformat", "%{VERSION}\n[%{PROVIDES} = %{PROVIDEVERSION}\n]",
            path).decode().split("\n", 1)
        found = {f"bundled({part['name']}) = {part['version']}" for part in parts}
        linked = {line for line in linked.splitlines() if line.startswith("bundled(")}
    if entry["version"] != version.strip():
        fail(path, f"its version is {version.strip()}, and the bill's {entry['version']}")
    if found != linked:
        fail(path, f"it names {sorted(linked)} as linked in, and the bill {sorted(found)}")


def check_bill(folder: str):
    (path,) = glob.glob(os.path.join(glob.escape(folder), "*.cdx.json"))
    with open(path, encoding="utf-8") as file:
        bom = json.load(file)
    version = bom["metadata"]["component"]["version"]
    listed = {entry["name"]: entry for entry in bom["components"]}
    packages = sorted(os.path.basename(p) for p in glob.glob(os.path.join(glob.escape(folder), "*"))
                      if not p.endswith((".cdx.json", ".buildinfo", "SHA256SUMS")))
    if sorted(listed) != packages:
        failures.append(f"the bill lists {sorted(listed)}, and the folder holds {packages}")
    for name in packages:
        entry = listed.get(name)
        if entry is None:
            continue
        with open(os.path.join(folder, name), "rb") as file:
            digest = hashlib.sha256(file.read()).hexdigest()
        if entry["hashes"] != [{"alg": "SHA-256", "content": digest}]:
            fail(name, f"its hash in the bill is not the file's, {digest}")
        parts = entry.get("components", [])
        found = {part["name"] for part in parts}
        if name.endswith((".deb", ".rpm")):
            check_versions(os.path.join(folder, name), entry, parts)
        wanted = expected(name, version)
        if wanted is None:
            # The source archive's components are the npm tarballs that it carries, each
            # named by the registry after its package and version.
            with tarfile.open(os.path.join(folder, name)) as source:
                carried = {os.path.basename(n) for n in source.getnames() if n.endswith(".tgz")}
            listed_files = {f"{part['name'].lstrip('@').replace('/', '-')}-{part['version']}.tgz"
                            for part in parts}
            if listed_files != carried:
                fail(name, f"it carries {sorted(carried)}, and the bill lists {sorted(found)}")
            continue
        named = set(re.findall(r"^\s*Components: (.*?)\s*$", NOTICES[name], re.M))
        named = {part for line in named for part in line.split(", ")}
        if found != wanted or found != named:
            fail(name, f"its components in the bill are {sorted(found)}, its notices name "
                       f"{sorted(named)}, and the table leads to expect {sorted(wanted)}")


def main() -> int:
    if sys.argv[1] == "--promised":  # for packaging/release: "preset package..." each
        for row, names in promised(sys.argv[2]):
            print(row["preset"], *names)
        return 0
    (folder,) = sys.argv[1:]
    checks = {".deb": check_deb, ".rpm": check_rpm, ".zip": check_zip, ".tar.gz": check_tar}
    packages = sorted(path for pattern in checks for path in
                      glob.glob(os.path.join(glob.escape(folder), "*" + pattern)))
    if not packages:
        print(f"check: {folder} holds no package", file=sys.stderr)
        return 1
    for package in packages:
        next(check for suffix, check in checks.items() if package.endswith(suffix))(package)
    if glob.glob(os.path.join(glob.escape(folder), "*.cdx.json")):
        check_bill(folder)
    for fault in failures:
        print(f"check: {fault}", file=sys.stderr)
    print(f"check: {len(packages)} packages, {len(failures)} faults",
          file=sys.stderr if failures else sys.stdout)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
