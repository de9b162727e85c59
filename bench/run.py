#!/usr/bin/env python3
"""What a kalveron or kalvsave run costs, beside a minimal C++ program and /bin/true,
and what the REXX package saves a REXX file over starting kalveron for each setting.

Instructions come from valgrind's callgrind (repeatable), wall-clock medians
from hyperfine, peak memory from the kernel's account of each run (wait4, through a static helper),
sizes from the stripped binaries.  Every figure is also given as a ratio to
the minimal program's, and the budgets are printed as pass or fail.

    bench/run.py [BUILD_DIR]      (default: build, as the default preset makes it)
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

MINIMAL_SOURCE = '#include <cstdio>\nint main() { std::puts("hello"); return 0; }\n'


def instructions(argv, env):
    out = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
        check=False).stderr
    return int(re.search(r"Collected : (\d+)", out).group(1))


def peak_kib(peak, argv, env, runs=20):
    peaks = sorted(
        int(subprocess.run([peak] + argv, env=env, stdout=subprocess.PIPE,
                           text=True, check=True).stdout)
        for _ in range(runs))
    return peaks[len(peaks) // 2]


def stripped_size(path, scratch):
    copy = os.path.join(scratch, "stripped-" + os.path.basename(path))
    subprocess.run(["strip", "-o", copy, path], check=True)
    return os.path.getsize(copy)


def medians_ms(commands, env, scratch):
    report = os.path.join(scratch, "hyperfine.json")
    subprocess.run(
        # -i: the help and usage runs end with status 1 by design.
        ["hyperfine", "-N", "-i", "--warmup", "20", "--runs", "300",
         "--style", "none",
         "--export-json", report] + [shlex.join(c) for c in commands],
        env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        return [r["median"] * 1000 for r in json.load(f)["results"]]


def seconds(argv, env, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, env=env, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return sorted(times)[len(times) // 2]


def rexx_package(build, kalveron, peak, env):
    """1,000 settings from one Regina process through KALVRX beside 1,000
    kalveron runs started by the same script; the peak memory of 1,000
    and of 100,000 calls."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "settings.rexx")
    regina = shutil.which("regina")
    env = dict(env, LD_LIBRARY_PATH=os.path.abspath(build))
    package = seconds([regina, script, "package", "1000"], env)
    programs = seconds([regina, script, "programs", "1000", kalveron], env, runs=3)
    small = peak_kib(peak, [regina, script, "package", "1000"], env, runs=5)
    large = peak_kib(peak, [regina, script, "package", "100000"], env, runs=3)
    print(f"\n{'REXX file':<34} {'median ms':>10}")
    print(f"{'1,000 KvSet calls, one process':<34} {package * 1000:>10.1f}")
    print(f"{'1,000 kalveron runs':<34} {programs * 1000:>10.1f}")
    print(f"{'ratio':<34} {package / programs:>10.4f}")
    print(f"{'peak KiB, 1,000 calls':<34} {small:>10}")
    print(f"{'peak KiB, 100,000 calls':<34} {large:>10}")
    return [
        ("1,000 KvSet calls <= 0.05 x 1,000 kalveron runs", package / programs <= 0.05),
        ("peak memory of 100,000 calls <= 1.1 x 1,000 calls", large <= 1.1 * small),
    ]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    kalveron = os.path.abspath(os.path.join(build, "kalveron"))
    kalvsave = os.path.abspath(os.path.join(build, "kalvsave"))
    for tool in ("valgrind", "hyperfine", "g++", "gcc", "strip", "regina"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is needed (apt-get install {tool})")
    scratch = tempfile.mkdtemp(prefix="kalveron-bench.")
    # Every run as a user's login starts it: HOME and PATH alone, and the
    # state file at its default place under HOME.  A large environment
    # slows the minimal program more than these, and would flatter them.
    # HOME is a private folder as deep as /home/<user>: each folder more
    # on the way costs kalvsave about 1,500 instructions, twelve walks of it.
    home = tempfile.mkdtemp(prefix="kalveron-home.")
    env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}

    minimal = os.path.join(scratch, "minimal")
    with open(minimal + ".cpp", "w") as f:
        f.write(MINIMAL_SOURCE)
    subprocess.run(["g++", "-O2", minimal + ".cpp", "-o", minimal], check=True)
    peak = os.path.join(scratch, "peak")
    subprocess.run(["gcc", "-O2", "-static",
                    os.path.join(os.path.dirname(__file__), "peak.c"), "-o", peak],
                   check=True)
    # The state file exists before anything is measured.
    subprocess.run([kalveron, "BlinkRate", "400"], env=env, check=True,
                   stdout=subprocess.DEVNULL)

    rows = [
        ("kalveron BlinkRate 400", [kalveron, "BlinkRate", "400"], kalveron),
        ("kalveron NumLock 1", [kalveron, "NumLock", "1"], kalveron),
        ("kalveron HELP", [kalveron, "HELP"], kalveron),
        ("kalveron (usage)", [kalveron], kalveron),
        ("kalvsave", [kalvsave], kalvsave),
        ("minimal C++ program", [minimal], minimal),
        ("/bin/true", ["/bin/true"], "/bin/true"),
    ]
    times = medians_ms([argv for _, argv, _ in rows], env, scratch)
    figures = []
    for (name, argv, binary), ms in zip(rows, times):
        figures.append((name, instructions(argv, env), ms, peak_kib(peak, argv, env),
                        stripped_size(binary, scratch)))
    base = figures[5]

    print(f"{'run':<24} {'instructions':>13} {'x':>6} {'median ms':>10} {'x':>6} "
          f"{'peak KiB':>9} {'x':>6} {'stripped B':>11} {'x':>6}")
    for name, ins, ms, kib, size in figures:
        print(f"{name:<24} {ins:>13,} {ins / base[1]:>6.3f} {ms:>10.3f} "
              f"{ms / base[2]:>6.2f} {kib:>9} {kib / base[3]:>6.2f} "
              f"{size:>11,} {size / base[4]:>6.2f}")

    def ratio(i, column):
        return figures[i][column] / base[column]

    budgets = [
        ("system-value run instructions <= 1.25 x minimal", ratio(0, 1) <= 1.25),
        ("NumLock run instructions <= 1.5 x minimal", ratio(1, 1) <= 1.5),
        ("help run instructions <= 1.1 x minimal", ratio(2, 1) <= 1.1),
        ("usage run instructions <= 1.1 x minimal", ratio(3, 1) <= 1.1),
        ("kalvsave run instructions <= 1.3 x minimal", ratio(4, 1) <= 1.3),
        ("peak memory of every run <= 1.2 x minimal",
         all(ratio(i, 3) <= 1.2 for i in range(5))),
        ("stripped kalveron <= 36 KiB", figures[0][4] <= 36 * 1024),
    ]
    budgets += rexx_package(build, kalveron, peak, env)
    print()
    for text, ok in budgets:
        print(f"{'pass' if ok else 'FAIL'}  {text}")
    shutil.rmtree(scratch)
    shutil.rmtree(home)
    return 0 if all(ok for _, ok in budgets) else 1


if __name__ == "__main__":
    sys.exit(main())
