#!/usr/bin/python3
"""The hosted workflow, .github/workflows/ci.yml, read with python3-yaml.

    workflow.py check                 what the workflow trusts, as the project means it
    workflow.py replay JOB SOURCE...  a job's steps as a shell script, for a Debian root
    workflow.py pin [BASE | FILE]     every action pinned by the commit of its tag
    workflow.py actions               each action used: its name, tag and ref

check: every job has timeout-minutes; every `uses:` line is OWNER/REPO@REF, and one
pinned by a commit names its tag in a comment; every checkout keeps no credentials; only the job
that publishes can write contents, and it runs no step of the project's own; every
release and publication of a tag is its own, which no other tag cancels. Prints each
fault, and exits with 1 if there is any.

replay: each `run:` step as the job's shell runs it (bash -eo pipefail), in the job's
workspace, with the variables that the hosted runner sets; actions/checkout as it
checks out, with git where git is installed by then, as a download without .git where it
is not; the artifacts that a job downloads as stand-ins; other actions, which need the
hosting platform, left out, each saying so. SOURCE is a bare git repository, an archive
of its tree, and a folder of stand-ins, in the root; the version names the tag.

pin: rewrites each `uses: OWNER/REPO@TAG` as `uses: OWNER/REPO@COMMIT # TAG`, the
commit that the tag names (an annotated tag peeled). Given a file, it takes the commits
from its table rows, `| OWNER/REPO | TAG | COMMIT |`, which someone who can reach GitHub
wrote; else it asks BASE/OWNER/REPO with git ls-remote, where BASE is https://github.com
by default. A line pinned already is asked again by its TAG: to move to another release,
write its tag there. Read the diff before committing it.
"""

import os
import re
import shlex
import subprocess
import sys

import yaml

WORKFLOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, ".github",
                        "workflows", "ci.yml")
# A `uses:` line: its start, a quote (which YAML takes away), the action, the ref, and
# the tag in its comment.
USES = re.compile(r"""^(\s*(?:- )?uses:\s+)(["']?)([\w.-]+/[\w.-]+)@([\w.-]+)\2"""
                  r"""(?:\s+#\s*(\S+))?\s*$""")
COMMIT = re.compile(r"[0-9a-fA-F]{40}")


def actions() -> list[tuple[int, str, str, str, str | None]]:
    """Each `uses:` line: its number, start, action, ref, and tag (None for a commit
    without its tag beside it). A line that is not of that form ends the run."""
    with open(WORKFLOW, encoding="utf-8") as file:
        lines = [(number, line) for number, line in enumerate(file, 1)
                 if re.match(r"\s*(- )?uses:", line)]
    found = []
    for number, line in lines:
        match = USES.match(line)
        if not match:
            raise SystemExit(f"workflow: line {number}: not OWNER/REPO@REF [# TAG]: {line.strip()}")
        start, _, action, ref, comment = match.groups()
        found.append((number, start, action, ref, comment if COMMIT.fullmatch(ref) else ref))
    return found


def jobs() -> dict:
    with open(WORKFLOW, encoding="utf-8") as file:
        return yaml.safe_load(file)["jobs"]


def check() -> int:
    faults = []
    read = actions()
    for number, _, action, _, tag in read:
        if tag is None:
            faults.append(f"line {number}: {action} is pinned without its tag beside it")
    steps = [step["uses"] for job in jobs().values() for step in job["steps"] if "uses" in step]
    if sorted(steps) != sorted(f"{action}@{ref}" for _, _, action, ref, _ in read):
        faults.append(f"its steps use {sorted(steps)}, and its uses: lines say other")
    for name, job in jobs().items():
        if "timeout-minutes" not in job:
            faults.append(f"{name}: no timeout-minutes")
        for step in job["steps"]:
            if step.get("uses", "").startswith("actions/checkout@") and \
                    step.get("with", {}).get("persist-credentials") is not False:
                faults.append(f"{name}: a checkout keeps the token (persist-credentials)")
        if job.get("permissions", {}).get("contents") == "write":
            own = [step.get("run") for step in job["steps"]
                   if "run" in step and ("packaging/" in step["run"] or ".ci/" in step["run"])]
            if own:
                faults.append(f"{name}: can write contents, and runs the project's {own}")
            writers = [other for other, job in jobs().items()
                       if job.get("permissions", {}).get("contents") == "write"]
            if writers != [name]:
                faults.append(f"these jobs can write contents: {writers}")
        concurrency = job.get("concurrency")
        if concurrency and concurrency.get("cancel-in-progress") is not False:
            faults.append(f"{name}: a newer run cancels a running one")
        if "refs/tags/" in job.get("if", "") and name != "pages" and \
                "github.ref" not in (concurrency or {}).get("group", ""):
            faults.append(f"{name}: the releases of two tags share one concurrency group")
    for fault in faults:
        print(f"workflow: {fault}", file=sys.stderr)
    return 1 if faults else 0


def replay(job: str, origin: str, tree: str, standins: str, version: str) -> str:
    workspace = f"/__w/konzola/{job}"
    script = [
        "set -e",
        f"mkdir -p {workspace} /github/home",
        f"export CI=true GITHUB_ACTIONS=true GITHUB_WORKSPACE={workspace} HOME=/github/home",
        f"export GITHUB_REPOSITORY=konzola/konzola GITHUB_REF=refs/tags/v{version}",
        f"export GITHUB_REF_NAME=v{version} GITHUB_JOB={job} RUNNER_TEMP=/tmp",
    ]
    for number, step in enumerate(jobs()[job]["steps"]):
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
            script.append(f"mkdir -p {workspace}/{path} && cp {standins}/{step['with']['name']}/* "
                          f"{workspace}/{path}/")
        elif uses:
            script.append(f"echo 'left out: {uses} needs the hosting platform'")
        elif "run" in step:
            if step.get("if") == "failure()":
                continue
            environment = " ".join(f"{key}={shlex.quote(str(value))}" for key, value in
                                   step.get("env", {}).items() if "${{" not in str(value))
            script.append(f"(cd {workspace} && env {environment} PATH={standins}/bin:$PATH "
                          f"bash --noprofile --norc -eo pipefail -c {shlex.quote(step['run'])})")
    return "\n".join(script) + "\n"




def tag_commit(base: str, action: str, tag: str, known: dict | None) -> str:
    """The commit of an action's tag: from KNOWN, the table of the file BASE, if given."""
    if known is not None:
        if (action, tag) not in known:
            raise SystemExit(f"workflow: {base} has no commit of {action} {tag}")
        return known[action, tag]
    try:
        listed = subprocess.run(["git", "ls-remote", "--tags", f"{base}/{action}",
                                 f"refs/tags/{tag}", f"refs/tags/{tag}^{{}}"], check=True,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout
    except subprocess.CalledProcessError as error:
        raise SystemExit(f"workflow: git ls-remote {base}/{action}: {error.stderr.strip()}")
    refs = {ref: commit for commit, ref in (line.split("\t") for line in listed.splitlines())}
    commit = refs.get(f"refs/tags/{tag}^{{}}") or refs.get(f"refs/tags/{tag}")
    if not commit:
        raise SystemExit(f"workflow: {base}/{action} has no tag {tag}")
    return commit


def table(path: str) -> dict[tuple[str, str], str]:
    """The commit of each action's tag, from the rows of a Markdown table."""
    with open(path, encoding="utf-8") as file:
        rows = [[cell.strip() for cell in line.strip().strip("|").split("|")]
                for line in file if line.startswith("|")]
    return {(row[0], row[1]): row[2] for row in rows if len(row) > 2 and COMMIT.fullmatch(row[2])}


def pin(source: str) -> int:
    with open(WORKFLOW, encoding="utf-8") as file:
        lines = file.read().splitlines(keepends=True)
    known = table(source) if os.path.isfile(source) else None
    commits = {}
    for number, start, action, _, tag in actions():
        if tag is None:
            raise SystemExit(f"workflow: line {number}: {action} is pinned without its tag; "
                             f"write it beside the commit, as in # v1")
        if (action, tag) not in commits:
            commits[action, tag] = tag_commit(source, action, tag, known)
        lines[number - 1] = f"{start}{action}@{commits[action, tag]} # {tag}\n"
    with open(WORKFLOW, "w", encoding="utf-8") as file:
        file.writelines(lines)
    for (action, tag), commit in sorted(commits.items()):
        print(f"{action}@{tag}: {commit}")
    return 0


def main() -> int:
    if sys.argv[1:] == ["check"]:
        return check()
    if sys.argv[1:] == ["actions"]:
        for _, _, action, ref, tag in actions():
            print(action, tag or "-", ref)
        return 0
    if sys.argv[1:2] == ["pin"] and len(sys.argv) <= 3:
        return pin((sys.argv[2:] or ["https://github.com"])[0].rstrip("/"))
    if sys.argv[1] == "replay":
        print(replay(*sys.argv[2:]), end="")
        return 0
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
