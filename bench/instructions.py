# SPDX-License-Identifier: BSL-1.0

"""Instructions per call of each steady path of a steady_paths program (the
lookups, the baselines, the fiber switch and a copy through the lookup), from
valgrind's callgrind on the host, from qemu-user's trace on a target, or
from qemu-system's on a board (the program built with
EH_GLOBALS_BOARD_MARKS, NM the board's nm, SYSTEM... the emulator's command
that runs a program given last); prints them as one row of a Markdown table,
under LABEL.

usage: instructions.py LABEL PROGRAM [QEMU ROOT]
       instructions.py LABEL PROGRAM --board NM SYSTEM...
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

PATHS = ("fast", "full", "floor", "limit", "switch", "copy")


def by_callgrind(program):
    """The loops of one run, each inclusive, less the empty loop."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "callgrind.out")
        subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
             program],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        annotated = subprocess.run(
            ["callgrind_annotate", "--inclusive=yes", out],
            check=True, capture_output=True, text=True).stdout
    loops = {m.group(2): int(m.group(1).replace(",", ""))
             for m in re.finditer(r"^\s*([\d,]+) .*:loop_(\w+) ", annotated,
                                  re.MULTILINE)}
    calls = 1_000_000
    return {path: (loops[path] - loops["empty"]) / calls for path in PATHS}


def by_emulator(program, qemu, root):
    """Each path run twice, with few calls and with more, each instruction
    logged as one line: the difference, less the empty loop's, over the
    added calls. Every cost a run pays once cancels out."""
    few, more = 1000, 3000

    def executed(path, calls):
        trace = subprocess.Popen(
            [qemu, "-L", root, "-singlestep", "-d", "nochain,exec",
             "-D", "/dev/stdout", program, path, str(calls)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        lines = sum(1 for line in trace.stdout if line.startswith(b"Trace"))
        if trace.wait() != 0:
            raise RuntimeError(f"{program} {path} failed under {qemu}")
        return lines

    runs = [(path, calls) for path in ("empty",) + PATHS
            for calls in (few, more)]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        lines = dict(zip(runs, pool.map(lambda run: executed(*run), runs)))

    def added(path):
        return lines[path, more] - lines[path, few]

    return {path: (added(path) - added("empty")) / (more - few)
            for path in PATHS}


def by_marks(program, nm, *system):
    """One run, every path 1000 and then 3000 times in the order of
    steady_paths.cc, each between two entries into steady_mark: the
    instructions between two entries are one run's."""
    few, more = 1000, 3000
    symbols = subprocess.run([nm, program], check=True, capture_output=True,
                             text=True).stdout
    mark = int(re.search(r"^([0-9a-f]+) T steady_mark$", symbols,
                         re.MULTILINE).group(1), 16) & ~1
    trace = subprocess.Popen(
        [*system[:-1], "-singlestep", "-d", "nochain,exec", "-D", "/dev/stdout",
         system[-1], program],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    runs, lines = [], 0
    pc = re.compile(rb"^Trace [^[]*\[[0-9a-f]+/([0-9a-f]+)/")
    for line in trace.stdout:
        found = pc.match(line)
        if not found:
            continue
        if int(found.group(1), 16) == mark:
            runs.append(lines)
            lines = 0
        lines += 1
    if trace.wait() != 0 or len(runs) != 2 * (len(PATHS) + 1) + 1:
        raise RuntimeError(f"{program} failed under {system[0]}")
    executed = dict(zip([(path, calls) for path in ("empty",) + PATHS
                         for calls in (few, more)], runs[1:]))

    def added(path):
        return executed[path, more] - executed[path, few]

    return {path: (added(path) - added("empty")) / (more - few)
            for path in PATHS}


def count(program, emulator=()):
    if emulator and emulator[0] == "--board":
        return by_marks(program, *emulator[1:])
    return by_emulator(program, *emulator) if emulator else by_callgrind(program)


if __name__ == "__main__":
    if sys.argv[1:2] in (["--help"], []):
        print(__doc__.strip())
        sys.exit(0 if sys.argv[1:] else 2)
    label, program, *emulator = sys.argv[1:]
    n = count(program, emulator)
    print(f"| {label} | {n['fast']:.0f} | {n['full']:.0f} | {n['floor']:.0f} | "
          f"{n['limit']:.0f} | {n['fast'] / n['floor']:.2f} | "
          f"{n['full'] / n['floor']:.2f} | {n['fast'] / n['limit']:.2f} | "
          f"{n['full'] / n['limit']:.2f} | {n['switch']:.0f} | "
          f"{n['copy']:.0f} |")
