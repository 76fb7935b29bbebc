# SPDX-License-Identifier: BSL-1.0

"""Instructions per round trip into a context and back under each scheduler
of bench/round_trips.cc, plain and glued, from valgrind's callgrind: each
run twice, with few round trips and with more, the difference over the added
ones; prints them as Markdown table rows.

usage: round_trips.py PROGRAM
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

SCHEDULERS = (("fiber", "Boost.Context fiber", "adapter"),
              ("callcc", "Boost.Context callcc", "adapter"),
              ("coroutine2", "Coroutine2 pull_type", "adapter"),
              ("boost_fiber", "Boost.Fiber round_robin yield", "adapter"),
              ("pcl", "PCL co_call", "glued"))
FEW, MORE = 1000, 3000


def instructions(program, name, count):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind",
                        f"--callgrind-out-file={out}", program, name,
                        str(count)],
                       check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with open(out) as data:
            return int(re.search(r"^summary: (\d+)", data.read(),
                                 re.MULTILINE).group(1))


def main(program):
    runs = [(name, count) for scheduler, _, how in SCHEDULERS
            for name in (f"{scheduler}_plain", f"{scheduler}_{how}")
            for count in (FEW, MORE)]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        counted = dict(zip(runs, pool.map(lambda run: instructions(program, *run), runs)))

    def per_trip(name):
        return (counted[name, MORE] - counted[name, FEW]) / (MORE - FEW)

    print("| scheduler | plain | with the library's switch | added |")
    print("|---|---|---|---|")
    for scheduler, label, how in SCHEDULERS:
        plain, glued = per_trip(f"{scheduler}_plain"), per_trip(f"{scheduler}_{how}")
        print(f"| {label} ({how}) | {plain:.1f} | {glued:.1f} | {glued - plain:.1f} |")


if __name__ == "__main__":
    if sys.argv[1:2] in (["--help"], []):
        print(__doc__.strip())
        sys.exit(0 if sys.argv[1:] else 2)
    main(*sys.argv[1:])
