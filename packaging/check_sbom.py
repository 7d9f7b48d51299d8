#!/usr/bin/env python3
"""Checks the bill of materials of a release against the packages and the table.

    check_sbom.py FOLDER

FOLDER holds a release and its konzola-<version>.cdx.json (see sbom.py). Every package
of the folder, and nothing else, is in it with its SHA-256 and, for a .deb or an .rpm,
the version that the package gives itself; the components of each are exactly those
that its notices name as linked in ("Components:" lines), and those that the table of
platforms leads to expect: libstdc++ and libgcc in every Linux and Windows package,
glibc where the programs are static, mingw-w64 on Windows, the LLVM and WASI libraries
in WebAssembly, and xterm.js with its fit add-on in the page. A .deb's Built-Using
names the Debian source packages of their purls, and an .rpm's Provides their versions.
The format itself is checked against CycloneDX's schema elsewhere, by CycloneDX's own
library.

Prints one line for each fault found, and exits with 1 if there is any.
"""

import glob
import hashlib
import json
import os
import re
import sys
import tarfile
import urllib.parse
import zipfile

import check_packages  # beside this file; it reads the table of platforms too

WASM = {"libc++", "libc++abi", "wasi-libc", "compiler-rt"}
GCC = {"libstdc++", "libgcc"}


def notices(path: str) -> str:
    """The text of a package's notices, or of the .deb's copyright file."""
    if path.endswith(".deb"):
        data = check_packages.run("dpkg-deb", "--fsys-tarfile", path)
        return check_packages.tar_files(data)[1]["./usr/share/doc/konzola/copyright"].decode()
    if path.endswith(".rpm"):
        files = check_packages.rpm_files(path)
        return files["./usr/share/licenses/konzola/THIRD-PARTY-NOTICES"].decode()
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as packed:
            return "".join(packed.read(name).decode("utf-8-sig").replace("\r\n", "\n")
                           for name in packed.namelist()
                           if name.endswith("/THIRD-PARTY-NOTICES.txt"))
    with tarfile.open(path) as packed:
        return "".join(packed.extractfile(member).read().decode() for member in packed
                       if member.name.endswith("/THIRD-PARTY-NOTICES"))


def expected(name: str, version: str) -> set[str] | None:
    """What the table leads to expect in a package, by its name; None for the source."""
    if name == f"konzola-{version}.tar.gz":
        return None
    for row in check_packages.ROWS:
        names = {f"konzola_{version}_{row['debian']}.deb", f"konzola-{version}-1.{row['rpm']}.rpm",
                 f"konzola-{version}-{row['archive']}.tar.gz",
                 f"konzola-{version}-{row['archive']}.zip"}
        if row["triple"].startswith("wasm32-"):
            names.add(f"konzola-{version}-web.zip")
        if name in names:
            if row["triple"].startswith("wasm32-"):
                page = {"xterm.js", "xterm.js-addon-fit"}
                return WASM | (page if name.endswith("-web.zip") else set())
            if row["triple"].endswith("-mingw32"):
                return GCC | {"mingw-w64"}
            return GCC | ({"glibc"} if row["glibc"] == "-" else set())
    raise SystemExit(f"check_sbom: {name} is no package that the table promises")


def package_versions(path: str, entry: dict, parts: list[dict]) -> list[str]:
    """Where the bill's version of a .deb or an .rpm, and those of its components, are
    not the package's own: its Version, and its Built-Using or its Provides."""
    if path.endswith(".deb"):
        version, linked = (check_packages.run("dpkg-deb", "--field", path, field).decode()
                           for field in ("Version", "Built-Using"))
        found = {f"{name} (= {urllib.parse.unquote(version)})" for name, version in
                 (re.fullmatch(r"pkg:deb/debian/(.+)@(.+)\?arch=source", part["purl"]).groups()
                  for part in parts if "purl" in part)}
        linked = {source for source in linked.strip().split(", ") if source}
    else:
        version, linked = check_packages.run(
            "rpm", "-qp", "--queryformat", "%{VERSION}\n[%{PROVIDES} = %{PROVIDEVERSION}\n]",
            path).decode().split("\n", 1)
        found = {f"bundled({part['name']}) = {part['version']}" for part in parts}
        linked = {line for line in linked.splitlines() if line.startswith("bundled(")}
    faults = []
    if entry["version"] != version.strip():
        faults.append(f"{entry['name']}: its version is {version.strip()}, and the bill's "
                      f"{entry['version']}")
    if found != linked:
        faults.append(f"{entry['name']}: it names {sorted(linked)} as linked in, and the "
                      f"bill {sorted(found)}")
    return faults


def main() -> int:
    (folder,) = sys.argv[1:]
    (path,) = glob.glob(os.path.join(glob.escape(folder), "*.cdx.json"))
    with open(path, encoding="utf-8") as file:
        bom = json.load(file)
    version = bom["metadata"]["component"]["version"]
    faults = []
    listed = {entry["name"]: entry for entry in bom["components"]}
    packages = sorted(os.path.basename(p) for p in glob.glob(os.path.join(glob.escape(folder), "*"))
                      if not p.endswith((".cdx.json", "SHA256SUMS")))
    if sorted(listed) != packages:
        faults.append(f"it lists {sorted(listed)}, and the folder holds {packages}")
    for name in packages:
        entry = listed.get(name)
        if entry is None:
            continue
        with open(os.path.join(folder, name), "rb") as file:
            digest = hashlib.sha256(file.read()).hexdigest()
        if entry["hashes"] != [{"alg": "SHA-256", "content": digest}]:
            faults.append(f"{name}: its hash is not the file's, {digest}")
        parts = entry.get("components", [])
        found = {part["name"] for part in parts}
        own = os.path.join(folder, name)
        if name.endswith((".deb", ".rpm")):
            faults += package_versions(own, entry, parts)
        wanted = expected(name, version)
        if wanted is None:
            if found:
                faults.append(f"{name}: the source package has components {sorted(found)}")
            continue
        named = set(re.findall(r"^\s*Components: (.*)$", notices(own), re.M))
        named = {part for line in named for part in line.split(", ")}
        if found != wanted or found != named:
            faults.append(f"{name}: its components are {sorted(found)}, its notices name "
                          f"{sorted(named)}, and the table leads to expect {sorted(wanted)}")
    return check_packages.report("check_sbom", len(packages), faults)


if __name__ == "__main__":
    sys.exit(main())
