#!/usr/bin/env python3
"""What a kalveron or kalvsave run costs, beside a minimal C++ program and /bin/true,
what the REXX package saves a REXX file over starting kalveron for each setting,
and what KALVCHK costs on large command files beside grep.

System calls come from strace -f -c (what the kernel does for a run),
instructions from valgrind's callgrind (repeatable), wall time from runs
paired with the minimal program's (each ratio the median of a run's time
over the minimal run's beside it), peak memory from the kernel's account of
each run (wait4, through a static helper), sizes from the stripped binaries.
Every figure is also given as a ratio to the minimal program's, and the
budgets are printed as pass or fail.  The same figures follow, without
budgets, for a build with the flags that Debian builds with (dpkg-buildflags).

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


def system_calls(argv, env, scratch):
    log = os.path.join(scratch, "strace")
    subprocess.run(["strace", "-f", "-c", "-o", log] + argv, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    with open(log) as f:
        total = [line for line in f if line.rstrip().endswith("total")][-1].split()
    # "100.00 seconds usecs/call calls [errors] total"
    return int(total[3])


def paired_ratio(argv, minimal, env, runs=300):
    """The median, over runs, of argv's wall time over the minimal program's
    run just before it, so that what the machine does meanwhile falls on both."""
    def once(command):
        start = time.perf_counter()
        subprocess.run(command, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        return time.perf_counter() - start
    for _ in range(20):
        once(minimal), once(argv)
    ratios = sorted(once(argv) / once(minimal) for _ in range(runs))
    return ratios[len(ratios) // 2]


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


CMD_LINES = ["@ECHO OFF", "SET PATH=C:\\OS2;C:\\OS2\\SYSTEM;%PATH%",
             "IF ERRORLEVEL 1 GOTO end", "ECHO Starting the desktop profile now",
             "CALL C:\\TOOLS\\SETUP.CMD arg1 arg2",
             "REM a comment line that says nothing much at all",
             "COPY A.TXT B.TXT >NUL", "START /MIN \"Net\" NETSTART.CMD"]
REXX_LINES = ["/* a comment about what follows */", "say \"Setting up the desktop\"",
              "x = x + 1; y = 'two'", "if rc <> 0 then say 'failed'",
              "call SysSleep 1", "parse arg a b c",
              "  do i = 1 to 10; total = total + i; end",
              "'@ECHO OFF'", "address cmd 'COPY A B'"]


def command_file(path, first, lines, size=100_000_000):
    """A file of about size bytes, CR LF lines, one in 50 a KALVERON line,
    the rest drawn in turn from lines, as real command files are."""
    with open(path, "w", newline="") as f:
        f.write(first + "\r\n")
        written, i = 0, 0
        while written < size:
            line = "KALVERON BlinkRate 400" if i % 50 == 49 else lines[i % len(lines)]
            if first.startswith("/*") and i % 50 == 49:
                line = "'" + line + "'"
            f.write(line + "\r\n")
            written += len(line) + 2
            i += 1


def cpu_seconds(argv, runs=5):
    """The least CPU time (user and system) of runs, output to a pipe: GNU
    grep stops at its first match when its output is /dev/null."""
    import resource
    best = None
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(argv, stdout=subprocess.PIPE, check=False)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        spent = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        best = spent if best is None else min(best, spent)
    return best


def kalvchk_files(kalvchk, peak, scratch):
    """KALVCHK on a 100 MB CMD file and a 100 MB REXX file beside grep -ci
    kalveron on the same file, and its peak memory for those, for one 100 MB
    line and for an endless standard input cut at 200 MB."""
    cmd = os.path.join(scratch, "big.cmd")
    rexx = os.path.join(scratch, "big.rexx")
    line = os.path.join(scratch, "line.cmd")
    command_file(cmd, "@ECHO OFF", CMD_LINES)
    command_file(rexx, "/* REXX */", REXX_LINES)
    with open(line, "w") as f:
        f.write("KALVERON BlinkRate " + "4" * 100_000_000 + "\n")
    print(f"\n{'KALVCHK, 100 MB':<34} {'CPU s':>8} {'grep -ci s':>11} {'x':>6} {'peak KiB':>9}")
    budgets = []
    for name, path in (("CMD file", cmd), ("REXX file", rexx)):
        mine, grep = cpu_seconds([kalvchk, path]), cpu_seconds(["grep", "-ci", "kalveron", path])
        kib = peak_kib(peak, [kalvchk, path], {}, runs=3)
        print(f"{name:<34} {mine:>8.3f} {grep:>11.3f} {mine / grep:>6.2f} {kib:>9}")
        budgets.append((f"KALVCHK on a 100 MB {name} <= 2 x grep -ci's CPU time",
                        mine <= 2 * grep))
        budgets.append((f"KALVCHK's peak memory on a 100 MB {name} <= 16 MiB",
                        kib <= 16 * 1024))
    kib = peak_kib(peak, [kalvchk, line], {}, runs=3)
    print(f"{'one 100 MB line':<34} {'':>8} {'':>11} {'':>6} {kib:>9}")
    stream = subprocess.run(
        ["sh", "-c", f"yes 'say 1' | head -c 200000000 | {shlex.quote(peak)} "
                     f"{shlex.quote(kalvchk)} -"],
        stdout=subprocess.PIPE, text=True, check=True).stdout.split()[-1]
    print(f"{'200 MB on standard input':<34} {'':>8} {'':>11} {'':>6} {stream:>9}")
    budgets.append(("KALVCHK's peak memory on one 100 MB line and on a stream "
                    "<= 16 MiB", kib <= 16 * 1024 and int(stream) <= 16 * 1024))
    for path in (cmd, rexx, line):
        os.remove(path)
    return budgets


def debian_build(build, scratch):
    """The programs built again with the flags that Debian's packages are
    built with, or None where dpkg-buildflags is missing."""
    if not shutil.which("dpkg-buildflags"):
        print("\n(no dpkg-buildflags: no figures for Debian's flags)")
        return None
    flags = {}
    for name in ("CXXFLAGS", "CPPFLAGS", "LDFLAGS"):
        flags[name] = subprocess.run(["dpkg-buildflags", "--get", name], check=True,
                                     stdout=subprocess.PIPE, text=True).stdout.strip()
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    debian = os.path.join(scratch, "debian-build")
    subprocess.run(["cmake", "-S", source, "-B", debian, "-DCMAKE_BUILD_TYPE=None",
                    "-DKALVERON_TESTS=OFF",
                    "-DCMAKE_CXX_FLAGS=" + flags["CXXFLAGS"] + " " + flags["CPPFLAGS"],
                    "-DCMAKE_EXE_LINKER_FLAGS=" + flags["LDFLAGS"],
                    "-DCMAKE_SHARED_LINKER_FLAGS=" + flags["LDFLAGS"]],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", debian, "-j4", "--target", "kalveron", "kalvsave"],
                   check=True, stdout=subprocess.DEVNULL)
    return debian


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    kalveron = os.path.abspath(os.path.join(build, "kalveron"))
    kalvsave = os.path.abspath(os.path.join(build, "kalvsave"))
    for tool in ("valgrind", "strace", "g++", "gcc", "strip", "regina"):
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

    def measure(kalveron, kalvsave):
        rows = [
            ("kalveron BlinkRate 400", [kalveron, "BlinkRate", "400"], kalveron),
            ("kalveron NumLock 1", [kalveron, "NumLock", "1"], kalveron),
            ("kalveron HELP", [kalveron, "HELP"], kalveron),
            ("kalveron (usage)", [kalveron], kalveron),
            ("kalvsave", [kalvsave], kalvsave),
            ("minimal C++ program", [minimal], minimal),
            ("/bin/true", ["/bin/true"], "/bin/true"),
        ]
        figures = []
        for name, argv, binary in rows:
            figures.append((name, system_calls(argv, env, scratch),
                            instructions(argv, env), paired_ratio(argv, [minimal], env),
                            peak_kib(peak, argv, env), stripped_size(binary, scratch)))
        base = figures[5]
        print(f"{'run':<24} {'syscalls':>9} {'x':>6} {'instructions':>13} {'x':>6} "
              f"{'time x':>7} {'peak KiB':>9} {'x':>6} {'stripped B':>11} {'x':>6}")
        for name, calls, ins, wall, kib, size in figures:
            print(f"{name:<24} {calls:>9} {calls / base[1]:>6.2f} {ins:>13,} "
                  f"{ins / base[2]:>6.3f} {wall:>7.2f} {kib:>9} {kib / base[4]:>6.2f} "
                  f"{size:>11,} {size / base[5]:>6.2f}")
        return figures

    figures = measure(kalveron, kalvsave)
    base = figures[5]

    def ratio(i, column):
        return figures[i][column] / base[column]

    budgets = [
        ("BlinkRate system calls <= 2.5 x minimal", ratio(0, 1) <= 2.5),
        ("NumLock system calls <= 3 x minimal", ratio(1, 1) <= 3),
        ("HELP and usage system calls <= 1.1 x minimal",
         ratio(2, 1) <= 1.1 and ratio(3, 1) <= 1.1),
        ("kalvsave system calls <= 3 x minimal", ratio(4, 1) <= 3),
        ("BlinkRate instructions <= 1.3 x minimal", ratio(0, 2) <= 1.3),
        ("NumLock instructions <= 1.45 x minimal", ratio(1, 2) <= 1.45),
        ("HELP and usage instructions <= 1.12 x minimal",
         ratio(2, 2) <= 1.12 and ratio(3, 2) <= 1.12),
        ("kalvsave instructions <= 1.35 x minimal", ratio(4, 2) <= 1.35),
        ("every run's wall time <= 1.5 x minimal, paired",
         all(figures[i][3] <= 1.5 for i in range(5))),
        ("peak memory of every run <= 1.2 x minimal",
         all(ratio(i, 4) <= 1.2 for i in range(5))),
        ("stripped kalveron <= 64 KiB", figures[0][5] <= 64 * 1024),
    ]
    budgets += rexx_package(build, kalveron, peak, env)
    budgets += kalvchk_files(os.path.abspath(os.path.join(build, "kalvchk")), peak,
                             scratch)
    debian = debian_build(build, scratch)
    if debian:
        print("\nBuilt with dpkg-buildflags (no budgets):")
        measure(os.path.join(debian, "kalveron"), os.path.join(debian, "kalvsave"))
    print()
    for text, ok in budgets:
        print(f"{'pass' if ok else 'FAIL'}  {text}")
    shutil.rmtree(scratch)
    shutil.rmtree(home)
    return 0 if all(ok for _, ok in budgets) else 1


if __name__ == "__main__":
    sys.exit(main())
