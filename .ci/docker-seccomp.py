#!/usr/bin/python3
"""Runs a command under a seccomp filter that, like Docker's default profile, refuses
with EPERM every personality() call that turns off address randomization.

    docker-seccomp.py COMMAND [ARGUMENT]...

Docker allows personality() only for a few values, none with ADDR_NO_RANDOMIZE but
0xffffffff, which only asks for the current one (it has bit 31 set, which no real
personality has). Everything else is allowed here. Needs Debian's python3-seccomp,
hence the system's Python.
"""

import errno
import os
import sys

import seccomp

ADDR_NO_RANDOMIZE = 0x0040000
QUERY_BIT = 0x80000000

rules = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
rules.add_rule(seccomp.ERRNO(errno.EPERM), "personality",
               seccomp.Arg(0, seccomp.MASKED_EQ, ADDR_NO_RANDOMIZE | QUERY_BIT,
                           ADDR_NO_RANDOMIZE))
rules.load()
os.execvp(sys.argv[1], sys.argv[1:])
