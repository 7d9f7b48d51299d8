#!/usr/bin/env python3
"""What the executables carry of other projects, read from how they were linked.

    notices.py [OPTION]... PROGRAM...

Each PROGRAM has the linker's map beside it, named after it with .map (sumgauge.map for
sumgauge or sumgauge.exe): the archives whose members the map names are the libraries
linked in. The shared libraries that the program loads are read with readelf. Into the
output folder go:

    THIRD-PARTY-NOTICES  each library linked in or loaded, its licence and its source
    texts/               the text of each licence that a library linked in asks the
                         package to carry (from beside this file): LGPL-2.1 for glibc
    copyright            Debian's machine-readable copyright file (from copyright.in): the
                         project's licence, LICENSE, with the notices as its comment;
                         they refer to the licence texts in /usr/share/common-licenses
    components.json      the same libraries linked in, for the bill of materials (see
                         sbom.py): each one's name, version, licences, source and home
    facts.cmake          for cpack: Built-Using, the .deb's Depends on the newest glibc
                         that the programs need, the libraries that they load besides
                         glibc's, and the .rpm's License and Provides

Where dpkg knows the file of a library linked in, the notice names the Debian source
package, and version, of its code; that list is the .deb's Built-Using. A Debian cross
library package is built from a source package of the cross toolchain, and its own
Built-Using names the source packages of the code it holds, with those that only built
it (binutils, linux): the one of the library's project is taken from there.

An archive that no project below claims stops the build: code must not be shipped
without its notice. Beside the standard library, a Windows build needs python3-debian,
which reads mingw-w64's machine-readable copyright file.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import urllib.parse
from dataclasses import dataclass


@dataclass(frozen=True)
class Project:
    name: str
    licence: str
    home: str
    source: str  # Debian's source package names for it, as a regular expression
    # The file of the licence's text, which a package whose programs have the project's
    # code linked in must carry: the same name in Debian's /usr/share/common-licenses,
    # to which the .deb refers instead. Empty where the licence asks for no text.
    text: str = ""
    # The libraries that it is, as a bill of materials and Fedora's bundled() name them,
    # and its licence as an SPDX expression, where it has one licence.
    libraries: tuple[str, ...] = ()
    spdx: str = ""


GCC = Project("GNU C++ library (libstdc++) and GCC's runtime library (libgcc)",
              "GNU General Public License 3 or later, with the GCC Runtime Library "
              "Exception 3.1", "https://gcc.gnu.org/", r"gcc(-[0-9]+)?",
              libraries=("libstdc++", "libgcc"),
              spdx="GPL-3.0-or-later WITH GCC-exception-3.1")
GLIBC = Project("GNU C library (glibc)", "GNU Lesser General Public License 2.1 or later",
                "https://sourceware.org/glibc/", "glibc", "LGPL-2.1", libraries=("glibc",),
                spdx="LGPL-2.1-or-later")
LIBCXX = Project("LLVM's C++ library (libc++, libc++abi)",
                 "Apache License 2.0 with LLVM exception", "https://libcxx.llvm.org/",
                 r"llvm-toolchain(-[0-9]+)?", libraries=("libc++", "libc++abi"),
                 spdx="Apache-2.0 WITH LLVM-exception")
WASI_LIBC = Project("WASI's C library (wasi-libc), much of it from musl", "the licences below, "
                    "one for each of its parts", "https://github.com/WebAssembly/wasi-libc",
                    "wasi-libc", libraries=("wasi-libc",))
COMPILER_RT = Project("LLVM's compiler runtime (compiler-rt builtins)",
                      "Apache License 2.0 with LLVM exception",
                      "https://compiler-rt.llvm.org/", r"llvm-toolchain(-[0-9]+)?",
                      libraries=("compiler-rt",), spdx="Apache-2.0 WITH LLVM-exception")
MINGW = Project("mingw-w64 runtime and winpthreads", "the licences below, one for each "
                "part of it that is linked in", "https://www.mingw-w64.org/", "mingw-w64",
                libraries=("mingw-w64",))

# The archives that each project's code comes in, on Linux and on Windows. glibc's start
# files and libc_nonshared.a go into every program that uses glibc, under the
# exception in their licence that allows this without any condition: they need no notice.
ELF_ARCHIVES = {
    **dict.fromkeys(["libstdc++.a", "libsupc++.a", "libgcc.a", "libgcc_eh.a",
                     "libatomic.a"], GCC),
    **dict.fromkeys(["libc.a", "libm.a", "libmvec.a", "libpthread.a", "libdl.a",
                     "librt.a"], GLIBC),
    **dict.fromkeys(["libc++.a", "libc++abi.a", "libunwind.a"], LIBCXX),
    "libc_nonshared.a": None,
}
PE_ARCHIVES = {
    **dict.fromkeys(["libstdc++.a", "libsupc++.a", "libgcc.a", "libgcc_eh.a"], GCC),
    **dict.fromkeys(["libmingw32.a", "libmingwex.a", "libmsvcrt.a", "libmoldname.a",
                     "libpthread.a", "libwinpthread.a", "libkernel32.a", "libadvapi32.a",
                     "libshell32.a", "libuser32.a"], MINGW),
}
WASM_ARCHIVES = {
    "libc.a": WASI_LIBC,
    **dict.fromkeys(["libc++.a", "libc++abi.a"], LIBCXX),
    "libclang_rt.builtins-wasm32.a": COMPILER_RT,
}
# Shared libraries, by the name a program loads them with; glibc's are the C library,
# its parts and its dynamic loader.
GLIBC_LIBRARIES = re.compile(r"lib(c|m|pthread|dl|rt)\.so\.[0-9]+|ld(-[^/]*)?\.so\.[0-9]+"
                             r"|ld64\.so\.[12]")
SHARED = [(re.compile(r"libstdc\+\+\.so\.[0-9]+|libgcc_s\.so\.[0-9]+"), GCC),
          (GLIBC_LIBRARIES, GLIBC),
          (re.compile(r"libc\+\+(abi)?\.so\.[0-9]+|libunwind\.so\.[0-9]+"), LIBCXX)]

# Microsoft's libraries, for a Visual Studio build, which links them in statically (see
# cmake/ConsoleProgram.cmake) and leaves no map to read here.
MSVC = (Project("Microsoft's C++ library (STL)", "Apache License 2.0 with LLVM exception",
                "https://github.com/microsoft/STL", "", libraries=("msvc-stl",),
                spdx="Apache-2.0 WITH LLVM-exception"),
        Project("Microsoft's C runtime (vcruntime, UCRT)", "redistributable under the "
                "licence terms of Visual Studio", "https://visualstudio.microsoft.com/", "",
                libraries=("vcruntime", "ucrt")))


HERE = os.path.dirname(os.path.abspath(__file__))  # with copyright.in and licence texts

# The tools' output is read in the C locale: in another, it may be translated.
C_LOCALE = {**os.environ, "LC_ALL": "C"}


def run(*command: str) -> str:
    return subprocess.run(command, check=True, capture_output=True, text=True,
                          env=C_LOCALE).stdout


def archives(map_file: str) -> set[str]:
    """The archives whose members the linker's map names, GNU ld's or lld's."""
    with open(map_file, encoding="utf-8", errors="replace") as file:
        text = file.read()
    return {os.path.realpath(path) for path in re.findall(r"([^\s()]+\.a)\([^()\s]+\)", text)}


def version_key(version: str) -> tuple[int, ...]:
    return tuple(int(part) for part in version.split(".") if part)


def loaded(readelf: str, program: str) -> tuple[list[str], str]:
    """The shared libraries that an ELF program loads, and the newest GLIBC_ symbol
    version that it needs ("" for none)."""
    elf = run(readelf, "--wide", "--dynamic", "--version-info", program)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", elf)
    versions = re.findall(r"Name: GLIBC_([0-9.]+)", elf)
    newest = max(versions, key=version_key, default="")
    return needed, newest


class Debian:
    """The Debian packages that files come from, where dpkg knows them."""

    def __init__(self):
        self.dpkg = shutil.which("dpkg-query")

    def packages(self, paths: list[str]) -> dict[str, str]:
        """Each path's package, for the paths that dpkg knows."""
        if not self.dpkg or not paths:
            return {}
        listing = subprocess.run([self.dpkg, "--search", *paths], capture_output=True,
                                 text=True, check=False, env=C_LOCALE).stdout
        owners = {}
        for line in listing.splitlines():
            packages, _, path = line.partition(": ")
            if path in paths and "," not in packages:
                # With its architecture, where it has one (libc6-dev:arm64): the same
                # package may be installed for several, each at its own version.
                owners[path] = packages
        return owners

    def source(self, package: str, project: Project) -> str:
        """The project's source package and version in `package`: its own source, or,
        for a cross library package, the entry for the project in its Built-Using."""
        fields = run(self.dpkg, "--show", "--showformat=${source:Package} (= "
                     "${source:Version})\n${Built-Using}\n", package).split("\n")
        for entry in [fields[0], *fields[1].split(", ")]:
            if re.fullmatch(rf"({project.source}) \(= [^)]+\)", entry.strip()):
                return entry.strip()
        return ""


def mingw_sources(objdump: str, program: str) -> set[str]:
    """The files of mingw-w64's source tree whose code is in a program: its debugging
    information lists, for each compilation unit, the files that its code comes from,
    its own headers among them. Only the headers that mingw-w64 installs, which declare
    Windows' interfaces, are named by where they are installed, and left out."""
    sources = set()
    folders: dict[str, str] = {}
    table = None
    for line in run(objdump, "--dwarf=rawline", program).splitlines():
        if line.startswith(" The Directory Table"):
            table, folders = "folders", {}
        elif line.startswith(" The File Name Table"):
            table = "files"
        elif not line.strip():
            table = None
        elif table == "folders":
            # "index name", the name maybe after "(indirect line string, offset: …):"
            entry = re.match(r"\s*(\d+)\s+(?:\([^)]*\):\s*)?(.+)$", line)
            if entry:
                folders[entry[1]] = entry[2]
        elif table == "files":
            # "index folder name", with time and size between them in DWARF 4
            entry = re.match(r"\s*\d+\s+(\d+)\s+(?:\d+\s+\d+\s+)?(?:\([^)]*\):\s*)?(.+)$", line)
            path = f"{folders.get(entry[1], '')}/{entry[2]}" if entry else ""
            match = re.search(r"mingw-w64-(crt|headers|libraries)/.*", path)
            if match:
                sources.add(os.path.normpath(match[0]))
    return sources


def mingw_parts(objdump: str, programs: list[str], copyright_path: str) -> str:
    """The notices of the parts of mingw-w64 that are linked in: Debian's copyright
    file for mingw-w64 says which licence each of their source files has, as
    python3-debian reads it."""
    try:
        import debian.copyright
    except ImportError:
        raise SystemExit("notices.py: mingw-w64's copyright file is read with "
                         "python3-debian, which this Python lacks") from None
    sources = set().union(*(mingw_sources(objdump, program) for program in programs))
    if not sources:
        raise SystemExit("notices.py: the executables name no mingw-w64 source file, so "
                         "which of its licences apply is unknown: were they stripped?")
    with open(copyright_path, encoding="utf-8") as file:
        parsed = debian.copyright.Copyright(file, strict=False)
    paragraphs = list(parsed.all_files_paragraphs())
    licences = {paragraph.license.synopsis: paragraph.license.text
                for paragraph in parsed.all_license_paragraphs()}
    groups: dict[int, list[str]] = {}
    for source in sorted(sources):
        # The last paragraph whose pattern matches a file is the one that counts.
        groups.setdefault(paragraphs.index(parsed.find_files_paragraph(source)),
                          []).append(source)
    text = ""
    for index, sources_of_group in sorted(groups.items()):
        paragraph = paragraphs[index]
        licence = paragraph.license
        body = licence.text or licences.get(licence.synopsis, "")
        text += (f"\n{', '.join(sources_of_group)}:\nCopyright: "
                 f"{debian.copyright.parse_multiline(paragraph.copyright)}\n"
                 f"Licence: {licence.synopsis}\n{body.strip()}\n")
    return text


# Where a notice names the file of a licence's text, this mark stands until it is known
# which: the file beside the notices, or, in the .deb's copyright file, Debian's copy.
TEXT = re.compile(r"\{\{licence text ([^}]+)\}\}")
BESIDE = "the file {} beside this one"
COMMON_LICENCES = "/usr/share/common-licenses/{}"


def notice(project: Project, how: str, sources: list[str] = (), remark: str = "") -> str:
    """A project's notice; each of `sources` is a Debian source package, "name (= version)",
    and the notice says how to fetch it."""
    text = f"- {project.name}, {how}\n"
    if how == "linked in":  # as the bill of materials names them
        text += f"  Components: {', '.join(project.libraries)}\n"
    text += f"  Licence: {project.licence}\n"
    if project.text and how == "linked in":
        text += f"           Its text: {{{{licence text {project.text}}}}}\n"
    text += f"  Source:  {project.home}\n"
    for source in sources:
        name, version = re.fullmatch(r"(\S+) \(= ([^)]+)\)", source).groups()
        text += (f"           Debian source package {source}:\n"
                 f"             apt-get source {name}={version}\n"
                 f"             https://snapshot.debian.org/package/{name}/"
                 f"{urllib.parse.quote(version, safe='')}/\n")
    if remark:
        text += f"  {remark}\n"
    return text


RELINK = """Relinking: the complete source of sumgauge and rangeprint, with the build that
  links them, is {project}.tar.gz, released with this package. To link them with
  a changed glibc, build and install it into a folder, and build the programs from
  that source with the changed libc.a and start files found first:
      LDFLAGS=-B/folder/of/the/changed/libc.a/ cmake --workflow --preset release
  (or the architecture's preset, such as arm64). Its BUILDING.md says more."""


def upstream(source: str) -> str:
    """The upstream version of a Debian source package, "glibc (= 2.36-9+deb12u15)"."""
    version = re.fullmatch(r"\S+ \(= (?:\d+:)?([^)]+)\)", source)[1]
    return version.rsplit("-", 1)[0] if "-" in version else version


# The licences that Debian's copyright files name otherwise than SPDX, and those that
# SPDX knows by the same name; any other is LicenseRef-<its name>, its text being in
# the notices.
SPDX_NAMES = {"BSD-2-clause": "BSD-2-Clause", "BSD-3-clause": "BSD-3-Clause", "expat": "MIT"}
SPDX_IDS = {"Apache-2.0", "BSD-2-Clause", "BSD-3-Clause", "CC0-1.0", "ISC", "MIT", "ZPL-2.1"}


def components(project: Project, sources: list[str], licences: list[str]) -> list[dict]:
    """The libraries of a project linked in, for the bill of materials: the version and
    Debian source package of the code, where dpkg knows them, and the licence, as an
    SPDX expression; where the project has several, that of the names that Debian's
    copyright file gives those of its parts that are linked in. A project not from
    Debian (Microsoft's) keeps its licence's name."""
    ids = {SPDX_NAMES.get(name, name) for name in licences} if project.source else set()
    spdx = project.spdx or " AND ".join(
        sorted(i if i in SPDX_IDS else f"LicenseRef-{i}" for i in ids))
    return [{"name": library, "version": upstream(sources[0]) if sources else "",
             "debian": sources[0] if sources else "", "home": project.home,
             "spdx": spdx, "licences": [] if spdx else licences}
            for library in project.libraries]


def gnu_notices(kind: str, programs: list[str], readelf: str, objdump: str,
                project_name: str) -> tuple[list[str], list[str], list[str], str, list[dict]]:
    """The notices of a build with the GNU toolchain's linker or lld: their texts,
    Built-Using, the shared libraries loaded, the newest glibc version needed, and the
    components linked in."""
    table = {"pe": PE_ARCHIVES, "elf": ELF_ARCHIVES, "wasm": WASM_ARCHIVES}[kind]
    linked: dict[Project, set[str]] = {}
    loaded_libraries: list[str] = []
    glibc = ""
    for program in programs:
        map_file = os.path.splitext(program)[0] + ".map"
        for archive in sorted(archives(map_file)):
            name = os.path.basename(archive)
            if name not in table:
                raise SystemExit(f"notices.py: {program} has code of {archive}, and whose "
                                 f"it is is unknown: add it to the table in {__file__}")
            if table[name]:
                linked.setdefault(table[name], set()).add(archive)
        if kind == "elf":
            needed, newest = loaded(readelf, program)
            loaded_libraries += [name for name in needed if name not in loaded_libraries]
            glibc = max(glibc, newest, key=version_key)

    debian = Debian()
    owners = debian.packages(sorted(set().union(*linked.values())))
    texts, built_using, found = [], [], {}
    for project in (GCC, GLIBC, LIBCXX, WASI_LIBC, COMPILER_RT, MINGW):
        if project in linked:
            packages = sorted({owners[a] for a in linked[project] if a in owners})
            sources = sorted({s for s in (debian.source(p, project) for p in packages) if s})
            built_using += sources
            found[project] = sources
            remark = ""
            if project is GLIBC:
                # What the LGPL asks of a program that is linked with it statically: the
                # means to link it again with a changed library.
                remark = RELINK.format(project=project_name)
            texts.append(notice(project, "linked in", sources, remark))
        elif any(pattern.fullmatch(name) for name in loaded_libraries
                 for pattern, owner in SHARED if owner is project):
            texts.append(notice(project, "not included: loaded from the system"))
    texts += [f"- {name}, not included: loaded from the system\n" for name in loaded_libraries
              if not any(pattern.fullmatch(name) for pattern, _ in SHARED)]

    licences: dict[Project, list[str]] = {}
    if WASI_LIBC in linked:
        libc = next(iter(linked[WASI_LIBC]))
        if libc not in owners:
            raise SystemExit("notices.py: wasi-libc's licences are read from its Debian "
                             "copyright file, and dpkg does not know its libc.a")
        with open(f"/usr/share/doc/{owners[libc]}/copyright", encoding="utf-8") as file:
            text = file.read()
        texts.append("\nThe parts of wasi-libc, with their copyright and licence as "
                     "Debian's copyright file for wasi-libc gives them:\n\n" + text)
        licences[WASI_LIBC] = sorted(set(re.findall(r"^License: (\S+)", text, re.M)))
    # glibc has parts under other licences, some of which ask a binary to carry their
    # notices: Debian's copyright file for glibc gives them all.
    libc = [a for a in linked.get(GLIBC, ())
            if os.path.basename(a) == "libc.a" and a in owners]
    if libc:
        path = f"/usr/share/doc/{owners[libc[0]].split(':')[0]}/copyright"
        if not os.path.isfile(path):
            raise SystemExit(f"notices.py: glibc is linked in, and {path}, which has the "
                             "notices of its parts, is missing")
        with open(path, encoding="utf-8") as file:
            texts.append("\nglibc's copyright and licences, with the notices of its parts "
                         "that have other\nlicences, as Debian's copyright file for the "
                         f"glibc linked in gives them:\n\n{file.read()}")

    if MINGW in linked:
        mingwex = [a for a in linked[MINGW] if os.path.basename(a) == "libmingwex.a"]
        if not mingwex or mingwex[0] not in owners:
            raise SystemExit("notices.py: mingw-w64's licences are read from its Debian "
                             "copyright file, and dpkg does not know its libmingwex.a")
        parts = mingw_parts(objdump, programs,
                            f"/usr/share/doc/{owners[mingwex[0]].split(':')[0]}/copyright")
        texts.append("\nThe parts of mingw-w64 that are linked in, with their copyright and "
                     "licence as Debian's copyright file for mingw-w64 gives them:\n" + parts)
        licences[MINGW] = sorted(set(re.findall(r"^Licence: (.+)$", parts, re.M)))
    linked_in = [component for project, sources in found.items()
                 for component in components(project, sources, licences.get(project, []))]
    return texts, built_using, loaded_libraries, glibc, linked_in


def debian_field(text: str) -> str:
    """`text` as the value of a multi-line field: continued on lines that begin with a
    space, where an empty line is a dot."""
    return "\n".join(" " + (line or ".") for line in text.rstrip("\n").split("\n"))


def write(folder: str, name: str, text: str):
    with open(os.path.join(folder, name), "w", encoding="utf-8") as file:
        file.write(text)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kind", required=True, choices=["elf", "pe", "wasm", "msvc"],
                        help="the executables: ELF, PE linked by GNU ld, WebAssembly "
                        "linked by wasm-ld, or Visual Studio's")
    parser.add_argument("--readelf", help="readelf, for ELF executables")
    parser.add_argument("--objdump", help="objdump, for PE executables")
    parser.add_argument("--project", required=True, help="the project's name-version")
    parser.add_argument("--contact", required=True, help="the project's contact")
    parser.add_argument("--output", required=True, help="the output folder")
    parser.add_argument("programs", nargs="+")
    options = parser.parse_args()

    if options.kind == "msvc":
        texts = [notice(project, "linked in") for project in MSVC]
        built_using, loaded_libraries, glibc = [], [], ""
        linked_in = [component for project in MSVC
                     for component in components(project, [], [project.licence])]
    else:
        texts, built_using, loaded_libraries, glibc, linked_in = gnu_notices(
            options.kind, options.programs, options.readelf, options.objdump,
            options.project)
    notices = "sumgauge and rangeprint are built with code of these projects:\n\n"
    notices += "".join(texts)
    # The licence texts that the notices name, and only these, go into texts/.
    texts_folder = os.path.join(options.output, "texts")
    shutil.rmtree(texts_folder, ignore_errors=True)
    os.makedirs(texts_folder)
    for text in set(TEXT.findall(notices)):
        shutil.copyfile(os.path.join(HERE, text), os.path.join(texts_folder, text))

    def with_texts(where: str) -> str:
        return TEXT.sub(lambda match: where.format(match[1]), notices)

    with open(os.path.join(HERE, os.pardir, "LICENSE"), encoding="utf-8") as file:
        holder, licence = re.search(r"\nCopyright \(c\) ([^\n]*)\n\n(.*[^\n])",
                                    file.read(), re.DOTALL).groups()
    values = {"NAME": options.project.rsplit("-", 1)[0], "CONTACT": options.contact,
              "HOLDER": holder, "LICENCE": debian_field(licence),
              "NOTICES": debian_field(with_texts(COMMON_LICENCES))}
    with open(os.path.join(HERE, "copyright.in"), encoding="utf-8") as file:
        copyright_text = re.sub(r"@(\w+)@", lambda match: values[match[1]], file.read())

    write(options.output, "THIRD-PARTY-NOTICES", with_texts(BESIDE))
    write(options.output, "copyright", copyright_text)
    write(options.output, "components.json", json.dumps(linked_in, indent=2) + "\n")
    uncovered = [name for name in loaded_libraries if not GLIBC_LIBRARIES.fullmatch(name)]
    # The .rpm's License: the project's, and each licence of what is linked in; its
    # Provides: each library linked in, as Fedora names a bundled one.
    spdx = ["MIT"] + [licence for component in linked_in
                      for licence in [component["spdx"]] + component["licences"] if licence]
    bundled = [f"bundled({c['name']})" + (f" = {c['version']}" if c["version"] else "")
               for c in linked_in]
    depends = f"libc6 (>= {glibc})" if glibc else ""
    write(options.output, "facts.cmake",
          f'set(KONZOLA_BUILT_USING "{", ".join(built_using)}")\n'
          f'set(KONZOLA_UNCOVERED "{";".join(uncovered)}")\n'
          f'set(CPACK_DEBIAN_PACKAGE_DEPENDS "{depends}")\n'
          f'set(CPACK_RPM_PACKAGE_LICENSE "{" AND ".join(dict.fromkeys(spdx))}")\n'
          f'set(CPACK_RPM_PACKAGE_PROVIDES "{", ".join(bundled)}")\n')
    return 0


if __name__ == "__main__":
    sys.exit(main())
