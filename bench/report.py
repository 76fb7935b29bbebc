# SPDX-License-Identifier: BSL-1.0

"""Runs the benchmarks built in BENCH_DIR and prints one table of ratios, all
measured in this run; keeps the raw results, as JSON, in OUT_DIR.

usage: report.py BENCH_DIR OUT_DIR
"""
import json
import os
import statistics
import subprocess
import sys

import instructions

REPETITIONS = 12
THROW_ROUNDS = 15


def run_benchmark(bench_dir, out_dir, name, args, tag):
    out = os.path.join(out_dir, f"{tag}.json")
    subprocess.run(
        [os.path.join(bench_dir, name), f"--benchmark_out={out}",
         "--benchmark_out_format=json", "--benchmark_format=console"] + args,
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        return json.load(f)["benchmarks"]


def medians(results, field="cpu_time"):
    """Median of each benchmark's repetitions, by the run's name."""
    runs = {}
    for r in results:
        if r.get("run_type") == "iteration":
            runs.setdefault(r["run_name"], []).append(r)
    return {name: statistics.median(x[field] for x in rs)
            for name, rs in runs.items()}


def main():
    bench_dir, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    # Repetitions interleaved at random, so that drift hits every benchmark.
    reps = [f"--benchmark_repetitions={REPETITIONS}",
            "--benchmark_enable_random_interleaving=true"]

    lookups = medians(run_benchmark(bench_dir, out_dir, "lookup_bench", reps,
                                    "lookup_bench"))
    static = medians(run_benchmark(bench_dir, out_dir, "static_record_bench",
                                   reps, "static_record_bench"))
    memory = {r["name"]: r for r in run_benchmark(
        bench_dir, out_dir, "memory_bench", [], "memory_bench")}

    # Ours and the ideal lookup in turn, so that drift hits both alike.
    throw_ratios = []
    for i in range(THROW_ROUNDS):
        times = {}
        for name in ("throw_catch_bench", "throw_catch_ideal_bench"):
            times[name] = medians(run_benchmark(
                bench_dir, out_dir, name,
                ["--benchmark_repetitions=3", "--benchmark_min_time=0.1"],
                f"{name}.{i}"))["throw_catch"]
        throw_ratios.append(times["throw_catch_bench"] /
                            times["throw_catch_ideal_bench"])

    counts = instructions.count(
        os.path.join(bench_dir, "steady_paths_from_eh_globals_static"))

    one = "/real_time/threads:1"
    cores = next(n.split("/")[-1] for n in lookups
                 if n.startswith("steady_floor") and not n.endswith(":1"))
    all_cores = f"/real_time/{cores}"
    floor = lookups["steady_floor" + one]

    def row(what, value, goal=""):
        print(f"| {what} | {value} | {goal} |")

    print("| what | measured | goal |")
    print("|---|---|---|")
    row("fast lookup / floor", f"{lookups['steady_fast' + one] / floor:.2f}",
        "<= 1.20")
    row("full lookup / floor", f"{lookups['steady_full' + one] / floor:.2f}",
        "<= 1.25")
    for path in ("fast", "full", "floor"):
        name = f"steady_{path}"
        row(f"{path}: per-call CPU, {cores.split(':')[1]} threads / one",
            f"{lookups[name + all_cores] / lookups[name + one]:.2f}",
            "<= 1.15" if path != "floor" else "")
    row("throw-catch, ours / ideal lookup (median of "
        f"{THROW_ROUNDS} alternating rounds)",
        f"{statistics.median(throw_ratios):.3f}", "<= 1.03")
    row("thread start, first full lookup, end / bare thread",
        f"{lookups['thread_with_record'] / lookups['thread_bare']:.2f}")
    row("machine's limit / floor", f"{lookups['steady_limit' + one] / floor:.2f}")
    limit = lookups["steady_limit" + one]
    for path in ("fast", "full"):
        row(f"{path} lookup / machine's limit",
            f"{lookups[f'steady_{path}' + one] / limit:.2f}")
    row("static-record mode, fast lookup / floor",
        f"{static['static_fast'] / floor:.2f}")
    row("static-record mode, full lookup / floor",
        f"{static['static_full'] / floor:.2f}")
    for path in ("fast", "full"):
        row(f"instructions per call, {path} lookup / floor (callgrind)",
            f"{counts[path]:.0f} / {counts['floor']:.0f} = "
            f"{counts[path] / counts['floor']:.2f}")
    row("instructions per call, machine's limit (callgrind)",
        f"{counts['limit']:.0f}")
    for case in ("none", "fast_only", "full"):
        r = memory[f"thread_memory/{case}"]
        row(f"memory, thread with {case.replace('_', ' ')} lookups: blocks, "
            "bytes; blocks left after its end",
            f"{r['blocks_per_thread']:.0f}, {r['bytes_per_thread']:.0f}; "
            f"{r['blocks_left_per_thread']:.0f}",
            "1, one record; 0" if case == "full" else "0, 0; 0")
    print()
    print(f"floor {floor:.2f} ns per call; "
          f"ours: fast {lookups['steady_fast' + one]:.2f} ns, "
          f"full {lookups['steady_full' + one]:.2f} ns; "
          f"limit {lookups['steady_limit' + one]:.2f} ns")


if __name__ == "__main__":
    if sys.argv[1:2] in (["--help"], []) or len(sys.argv) != 3:
        print(__doc__.strip())
        sys.exit(0 if sys.argv[1:] == ["--help"] else 2)
    main()
