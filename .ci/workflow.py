#!/usr/bin/python3
"""The hosted workflow, .github/workflows/ci.yml, read with python3-yaml.

    workflow.py check                 what the workflow trusts, as the project means it
    workflow.py replay JOB SOURCE...  a job's steps as a shell script, for a Debian root
    workflow.py pin [BASE]            every action pinned by the commit of its tag

check: every job has timeout-minutes; an action pinned by a commit names its tag in a
comment; every checkout keeps no credentials; only the job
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
commit that the tag names (an annotated tag peeled), asked of BASE/OWNER/REPO with git
ls-remote; BASE is https://github.com by default. Run it where GitHub is reachable, and
read the diff before committing it. A line pinned already is asked again by its TAG.
"""

import os
import re
import shlex
import subprocess
import sys

import yaml

WORKFLOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, ".github",
                        "workflows", "ci.yml")
# A `uses:` line: its start, the action, the ref, and the comment's tag.
USES = re.compile(r"^(\s*(?:- )?uses: )([\w.-]+/[\w.-]+)@(\S+?)(?:\s+# (\S+))?\s*$")


def jobs() -> dict:
    with open(WORKFLOW, encoding="utf-8") as file:
        return yaml.safe_load(file)["jobs"]


def check() -> int:
    faults = []
    with open(WORKFLOW, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            found = USES.match(line)
            if found and re.fullmatch(r"[0-9a-f]{40}", found[3]) and not found[4]:
                faults.append(f"line {number}: {found[2]} is pinned without its tag beside it")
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




def tag_commit(base: str, action: str, tag: str) -> str:
    listed = subprocess.run(["git", "ls-remote", "--tags", f"{base}/{action}",
                             f"refs/tags/{tag}", f"refs/tags/{tag}^{{}}"], check=True,
                            capture_output=True, text=True).stdout
    refs = {ref: commit for commit, ref in (line.split("\t") for line in listed.splitlines())}
    commit = refs.get(f"refs/tags/{tag}^{{}}") or refs.get(f"refs/tags/{tag}")
    if not commit:
        raise SystemExit(f"workflow: {base}/{action} has no tag {tag}")
    return commit


def pin(base: str) -> int:
    with open(WORKFLOW, encoding="utf-8") as file:
        lines = file.read().splitlines(keepends=True)
    commits = {}
    for number, line in enumerate(lines):
        found = USES.match(line)
        if found:
            start, action, ref, comment = found.groups()
            tag = comment if re.fullmatch(r"[0-9a-f]{40}", ref) else ref
            if (action, tag) not in commits:
                commits[action, tag] = tag_commit(base, action, tag)
            lines[number] = f"{start}{action}@{commits[action, tag]} # {tag}\n"
    with open(WORKFLOW, "w", encoding="utf-8") as file:
        file.writelines(lines)
    for (action, tag), commit in sorted(commits.items()):
        print(f"{action}@{tag}: {commit}")
    return 0


def main() -> int:
    if sys.argv[1:] == ["check"]:
        return check()
    if sys.argv[1:2] == ["pin"] and len(sys.argv) <= 3:
        return pin((sys.argv[2:] or ["https://github.com"])[0].rstrip("/"))
    if sys.argv[1] == "replay":
        print(replay(*sys.argv[2:]), end="")
        return 0
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
