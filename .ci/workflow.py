#!/usr/bin/python3
"""The hosted workflow, .github/workflows/ci.yml, read with python3-yaml.

    workflow.py check                 what the workflow trusts, as the project means it
    workflow.py replay JOB SOURCE...  a job's steps as a shell script, for a Debian root

check: every job has timeout-minutes; every checkout keeps no credentials; only the job
that publishes can write contents, and it runs no step of the project's own; every
release and publication of a tag is its own, which no other tag cancels. Prints each
fault, and exits with 1 if there is any.

replay: each `run:` step as the job's shell runs it (bash -eo pipefail), in the job's
workspace, with the variables that the hosted runner sets; actions/checkout as it
checks out, with git where git is installed by then, as a download without .git where it
is not; the artifacts that a job downloads as stand-ins; other actions, which need the
hosting platform, left out, each saying so. SOURCE is a bare git repository, an archive
of its tree, and a folder of stand-ins, in the root; the version names the tag.

"""

import os
import shlex
import sys

import yaml

WORKFLOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, ".github",
                        "workflows", "ci.yml")


def jobs() -> dict:
    with open(WORKFLOW, encoding="utf-8") as file:
        return yaml.safe_load(file)["jobs"]


def check() -> int:
    faults = []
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


def main() -> int:
    if sys.argv[1:] == ["check"]:
        return check()
    if sys.argv[1] == "replay":
        print(replay(*sys.argv[2:]), end="")
        return 0
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
