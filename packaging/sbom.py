#!/usr/bin/env python3
"""Writes the bill of materials of a release, in CycloneDX 1.5 JSON.

    sbom.py OUTPUT VERSION PACKAGE[=COMPONENTS]...

Each PACKAGE is a file of the release, named with its SHA-256; COMPONENTS, the
components.json of the build that made it (see notices.py), lists the libraries that
its programs have linked in, each with its version, licence, home and the Debian source
package of its code. A PACKAGE without COMPONENTS is the source archive: its components
are the npm packages that it carries as the registry's tarballs, as each one's
package.json names it. The release's own component, konzola at VERSION, is MIT. Nothing in
the output depends on the time or the place of the build: its time stamp is
SOURCE_DATE_EPOCH, or the time of packaging/changelog's newest entry.
"""

import hashlib
import json
import os
import subprocess
import sys
import tarfile
import time
import urllib.parse
import uuid


def licences(component: dict) -> list[dict]:
    if component["spdx"]:
        return [{"expression": component["spdx"]}]
    return [{"license": {"name": name}} for name in component["licences"]]


def bundled(path: str) -> list[dict]:
    parts = []
    with tarfile.open(path) as source:
        for member in source.getmembers():
            if member.name.endswith(".tgz"):
                with tarfile.open(fileobj=source.extractfile(member)) as npm:
                    facts = json.load(npm.extractfile("package/package.json"))
                parts.append({"name": facts["name"], "version": facts["version"],
                              "npm": f"{facts['name']}@{facts['version']}",
                              "home": facts["repository"], "spdx": facts["license"]})
    return parts


def purl(component: dict) -> str:
    """The component's package URL: its Debian source package, or its npm package."""
    if component.get("npm"):
        name, _, version = component["npm"].rpartition("@")
        return f"pkg:npm/{urllib.parse.quote(name, safe='/')}@{version}"
    name, version = component["debian"].split(" (= ")
    return f"pkg:deb/debian/{name}@{urllib.parse.quote(version.rstrip(')'), safe='')}?arch=source"


def main() -> int:
    output, version, *packages = sys.argv[1:]
    files, dependencies = [], []
    for package in packages:
        path, _, facts = package.partition("=")
        name = os.path.basename(path)
        with open(path, "rb") as file:
            digest = hashlib.sha256(file.read()).hexdigest()
        if facts:
            with open(facts, encoding="utf-8") as file:
                linked = json.load(file)
        else:
            linked = bundled(path)
        parts = []
        for component in linked:
            part = {"type": "library", "bom-ref": f"{name}/{component['name']}",
                    "name": component["name"], "licenses": licences(component),
                    "externalReferences": [{"type": "website", "url": component["home"]}]}
            if component["version"]:
                part["version"] = component["version"]
            if component.get("debian") or component.get("npm"):
                part["purl"] = purl(component)
            parts.append(part)
        entry = {"type": "file", "bom-ref": name, "name": name, "version": version,
                 "hashes": [{"alg": "SHA-256", "content": digest}]}
        if parts:
            entry["components"] = parts
        files.append(entry)
        dependencies.append({"ref": name, "dependsOn": [part["bom-ref"] for part in parts]})
    files.sort(key=lambda entry: entry["name"])
    dependencies.sort(key=lambda entry: entry["ref"])
    identity = json.dumps([version, files], sort_keys=True)
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
        ["dpkg-parsechangelog", "--file", os.path.join(os.path.dirname(__file__), "changelog"),
         "--show-field", "Timestamp"], check=True, capture_output=True, text=True).stdout
    stamp = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch)))
    bom = {
        "bomFormat": "CycloneDX", "specVersion": "1.5",
        "serialNumber": f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, identity)}",
        "version": 1,
        "metadata": {"timestamp": stamp,
                     "tools": {"components": [{"type": "application", "group": "konzola",
                                               "name": "sbom.py", "version": version}]},
                     "component": {"type": "application", "bom-ref": "konzola",
                                   "name": "konzola", "version": version,
                                   "licenses": [{"expression": "MIT"}]}},
        "components": files,
        "dependencies": [{"ref": "konzola",
                          "dependsOn": [entry["name"] for entry in files]}] + dependencies,
    }
    with open(output, "w", encoding="utf-8") as file:
        json.dump(bom, file, indent=2)
        file.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
