#!/usr/bin/python3
"""The hosted workflow, .github/workflows/ci.yml, read with python3-yaml.

    workflow.py check                 what the workflow trusts, as the project means it
    workflow.py replay JOB SOURCE...  a job's steps as a shell script, for a Debian root
    workflow.py pin FILE              every action pinned by the commit of its tag

check: what actionlint, run beside it, does not look at. The workflow names what its token
can do, and only a job that checks out nothing can write; no level says write-all or
read-all; no trigger runs a fork's code with the repository's token; no `run:` holds a
${{ }}, whose value, a branch's name or a commit's message, would become part of the
script (env: passes it); every action is pinned by a commit with its tag beside it; no
checkout keeps the token; every job has a time limit; no tag's release cancels
another's. Prints each fault; then plants each in turn into a copy of the workflow, and
prints each that is not refused for its reason; then pins a copy from a table of other
commits, and prints each action not pinned by its row, and each fault of the copy.
Exits with 1 if it printed anything.

replay: each `run:` step as the job's shell runs it (bash -eo pipefail), in the job's
workspace, with the variables that the hosted runner sets; actions/checkout as it
checks out, with git where git is installed by then, as a download without .git where it
is not; the artifacts that a job downloads as stand-ins; other actions, which need the
hosting platform, left out, each saying so. SOURCE is a bare git repository, an archive
of its tree, and a folder of stand-ins, in the root; the version names the tag.

pin: rewrites each `uses: OWNER/REPO@TAG` as `uses: OWNER/REPO@COMMIT # TAG`, the commit
of the tag in FILE's table rows, `| OWNER/REPO | TAG | COMMIT |` (an annotated tag
peeled). A line pinned already is pinned again by its TAG, which can name another
release.
"""

import hashlib
import os
import re
import shlex
import sys
import tempfile
from collections import Counter

import yaml

WORKFLOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, ".github",
                        "workflows", "ci.yml")
# A `uses:` line: its start, a quote (which YAML takes away), the action, the ref, and
# the tag in its comment.
USES = re.compile(r"""^([ \t]*(?:- )?uses:[ \t]+)(["']?)([\w.-]+/[\w.-]+)@([\w.-]+)\2"""
                  r"""(?:[ \t]+#[ \t]*(\S+))?[ \t]*$""", re.MULTILINE)
COMMIT = re.compile(r"[0-9a-f]{40}")
# Each fault that check refuses, planted into the workflow in turn: what check must say
# of it, and a pattern whose first match is replaced to plant it.
PLANTED = [
    ("no permissions at the top", r"\npermissions:\n  contents: read\n", "\n"),
    ("the workflow: can write", r"\n  contents: read\n", "\n  contents: write\n"),
    ("linux: can write", r"\n  linux:\n", "\n  linux:\n    permissions:\n      checks: write\n"),
    ("the workflow: permissions: read-all", r"\npermissions:\n  contents: read\n",
     "\npermissions: read-all\n"),
    ("linux: permissions: write-all", r"\n  linux:\n", "\n  linux:\n    permissions: write-all\n"),
    ("on: pull_request_target", r"\n  pull_request:\n", "\n  pull_request_target:\n"),
    ("on: workflow_run", r"\n  pull_request:\n", "\n  workflow_run:\n    workflows: [CI]\n"),
    ("${{ github.event.head_commit.message }}", r"bash \.ci/run\n",
     "bash .ci/run '${{ github.event.head_commit.message }}'\n"),
    ("is not pinned by a commit", r"@[0-9a-f]{40} # (\S+)", r"@\1"),
    ("is pinned without its tag beside it", r"(@[0-9a-f]{40}) # \S+", r"\1"),
    ("is pinned without its tag beside it", r"\n    steps:\n",
     f"\n    steps:\n      - {{uses: actions/cache@{'0' * 40}}} # v4\n"),
    ("a checkout keeps the token", "persist-credentials: false", "persist-credentials: true"),
    ("no timeout-minutes", r"\n    timeout-minutes: \d+\n", "\n"),
    ("cancels a running one", "cancel-in-progress: false", "cancel-in-progress: true"),
    ("share one concurrency group", r"group: release-\$\{\{ github\.ref \}\}", "group: release"),
]


def read() -> str:
    with open(WORKFLOW, encoding="utf-8") as file:
        return file.read()


def check(text: str) -> list[str]:
    """The faults of a workflow, one line each."""
    workflow = yaml.safe_load(text)
    jobs = workflow["jobs"]
    faults = []
    triggers = workflow.get("on", workflow.get(True))  # YAML 1.1 reads the key on as true
    for trigger in ("pull_request_target", "workflow_run"):
        if trigger in ([triggers] if isinstance(triggers, str) else triggers):
            faults.append(f"on: {trigger} runs a fork's code with the repository's token")
    if "permissions" not in workflow:
        faults.append("no permissions at the top: each job would get the token's default")
    for name, level in {"the workflow": workflow, **jobs}.items():
        permissions = level.get("permissions") or {}
        if isinstance(permissions, str):
            faults.append(f"{name}: permissions: {permissions}, not each scope by name")
            continue
        writes = sorted(scope for scope, access in permissions.items() if access == "write")
        checkouts = [step for step in level.get("steps", [])
                     if str(step.get("uses")).startswith("actions/checkout@")]
        if writes and (level is workflow or checkouts or "uses" in level):
            faults.append(f"{name}: can write {writes}, and runs the project's code")

    steps = [step for job in jobs.values() for step in job.get("steps", []) + [job]]
    for uses, count in Counter(str(step["uses"]) for step in steps if "uses" in step).items():
        tagged = re.findall(rf"""(?m)^\s*(?:- )?uses: (["']?){re.escape(uses)}\1 # \S+$""", text)
        if not re.fullmatch(r"[\w.-]+/[\w./-]+@[0-9a-f]{40}", uses):
            faults.append(f"{uses} is not pinned by a commit")
        elif len(tagged) < count:
            faults.append(f"{uses} is pinned without its tag beside it")

    for name, job in jobs.items():
        if "steps" in job and "timeout-minutes" not in job:
            faults.append(f"{name}: no timeout-minutes")
        for step in job.get("steps", []):
            if str(step.get("uses")).startswith("actions/checkout@") and \
                    (step.get("with") or {}).get("persist-credentials") is not False:
                faults.append(f"{name}: a checkout keeps the token (persist-credentials)")
            for expression in re.findall(r"\$\{\{.*?\}\}", str(step.get("run", "")), re.S):
                faults.append(f"{name}: a run: step holds {expression}: pass it in env:")
        concurrency = job.get("concurrency")
        if isinstance(concurrency, dict) and concurrency.get("cancel-in-progress", False) is not False:
            faults.append(f"{name}: a newer run cancels a running one")
        group = concurrency.get("group") if isinstance(concurrency, dict) else concurrency
        if "refs/tags/" in str(job.get("if")) and name != "pages" and "github.ref" not in str(group):
            faults.append(f"{name}: the releases of two tags share one concurrency group")
    return faults


def planted(text: str) -> list[str]:
    """Each case of PLANTED that check does not refuse for its reason, one line each."""
    failures = []
    for reason, pattern, replacement in PLANTED:
        copy, count = re.subn(pattern, replacement, text, count=1)
        if not count:
            failures.append(f"no place to plant {reason!r}: nothing matches {pattern!r}")
        elif not any(reason in fault for fault in check(copy)):
            failures.append(f"planted, {reason!r} was not refused")
    return failures


def replay(job: str, origin: str, tree: str, standins: str, version: str) -> str:
    workspace = f"/__w/konzola/{job}"
    script = [
        "set -e",
        f"mkdir -p {workspace} /github/home",
        f"export CI=true GITHUB_ACTIONS=true GITHUB_WORKSPACE={workspace} HOME=/github/home",
        f"export GITHUB_REPOSITORY=konzola/konzola GITHUB_REF=refs/tags/v{version}",
        f"export GITHUB_REF_NAME=v{version} GITHUB_JOB={job} RUNNER_TEMP=/tmp",
    ]
    workflow = yaml.safe_load(read())
    for number, step in enumerate(workflow["jobs"][job]["steps"]):
        name = step.get("name") or step.get("uses") or f"step {number}"
        script.append(f"echo {shlex.quote(f'::: {job}: {name}')}")
        uses = step.get("uses", "")
        if uses.startswith("actions/checkout@"):
            # As the action does: with git, a repository of the commit; without it, the
            # tree downloaded through the REST API, without .git.
            script.append(f"""cd {workspace}
if command -v git >/dev/null; then
    git init -q . && git remote add origin {origin}
    git fetch -q --depth=1 origin HEAD && git checkout -q --detach FETCH_HEAD
else
    echo "git is not on the PATH: the repository is downloaded without .git"
    tar -xf {tree} -C {workspace}
fi""")
        elif uses.startswith("actions/download-artifact@"):
            path = step["with"]["path"]
            script.append(f"mkdir -p {workspace}/{path} && cp -r {standins}/{step['with']['name']}/* "
                          f"{workspace}/{path}/")
        elif uses:
            script.append(f"echo 'left out: {uses} needs the hosting platform'")
        elif "run" in step:
            environment = " ".join(f"{key}={shlex.quote(str(value))}" for key, value in
                                   {**workflow.get("env", {}), **step.get("env", {})}.items()
                                   if "${{" not in str(value))
            script.append(f"(cd {workspace} && env {environment} PATH={standins}/bin:$PATH "
                          f"bash --noprofile --norc -eo pipefail -c {shlex.quote(step['run'])})")
    return "\n".join(script) + "\n"


def table(path: str) -> dict[tuple[str, str], str]:
    """The commit of each action's tag, from the rows of a Markdown table."""
    with open(path, encoding="utf-8") as file:
        rows = [[cell.strip() for cell in line.strip().strip("|").split("|")]
                for line in file if line.startswith("|")]
    return {(row[0], row[1]): row[2] for row in rows if len(row) > 2 and COMMIT.fullmatch(row[2])}


def tag(match: re.Match) -> str | None:
    """The tag of a `uses:` line: its ref, or the comment beside a commit."""
    return match[5] if COMMIT.fullmatch(match[4]) else match[4]


def pin(text: str, commits: dict[tuple[str, str], str]) -> str:
    """TEXT with each action pinned by the commit of its tag in COMMITS, the tag beside it."""
    def pinned(match: re.Match) -> str:
        start, action, ref, name = match[1], match[3], match[4], tag(match)
        if name is None:
            raise SystemExit(f"workflow: {action}@{ref} is pinned without its tag; write it "
                             f"beside the commit, as in # v1")
        if (action, name) not in commits:
            raise SystemExit(f"workflow: the table has no commit of {action} {name}")
        return f"{start}{action}@{commits[action, name]} # {name}"
    return USES.sub(pinned, text)


def pinned_again(text: str) -> list[str]:
    """Pinned from a table of other commits, made up for each action's tag: each action
    that does not name its row's commit with the tag beside it, and each fault."""
    tags = {(match[3], tag(match)) for match in USES.finditer(text)}
    other = {tag: hashlib.sha1(repr(tag).encode()).hexdigest() for tag in tags}
    with tempfile.NamedTemporaryFile("w", suffix=".md") as file:
        file.write("| action | tag | commit |\n|---|---|---|\n")
        file.writelines(f"| {action} | {tag} | {commit} |\n" for (action, tag), commit in other.items())
        file.flush()
        copy = pin(text, table(file.name))
    failures = [f"pinned from a table, {action} does not name {commit} # {tag}"
                for (action, tag), commit in other.items() if f"{action}@{commit} # {tag}" not in copy]
    return failures + [f"pinned from a table: {fault}" for fault in check(copy)]


def main() -> int:
    if sys.argv[1:] == ["check"]:
        faults = check(read()) + planted(read()) + pinned_again(read())
        for fault in faults:
            print(f"workflow: {fault}", file=sys.stderr)
        return 1 if faults else 0
    if sys.argv[1:2] == ["pin"] and len(sys.argv) == 3:
        text = pin(read(), table(sys.argv[2]))
        with open(WORKFLOW, "w", encoding="utf-8") as file:
            file.write(text)
        return 0
    if sys.argv[1:2] == ["replay"]:
        print(replay(*sys.argv[2:]), end="")
        return 0
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
