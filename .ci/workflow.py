#!/usr/bin/python3
"""The hosted workflow, .github/workflows/ci.yml, read with python3-yaml.

    workflow.py check      what the workflow trusts, as the project means it
    workflow.py steps JOB  a job's steps, one JSON object a line

check: every job has timeout-minutes; every checkout keeps no credentials; only the job
that publishes can write contents, and it runs no step of the project's own; every
release and publication of a tag is its own, which no other tag cancels. Prints each
fault, and exits with 1 if there is any.
"""

import json
import os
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


def main() -> int:
    if sys.argv[1:] == ["check"]:
        return check()
    if sys.argv[1] == "steps":
        for step in jobs()[sys.argv[2]]["steps"]:
            print(json.dumps(step))
        return 0
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
