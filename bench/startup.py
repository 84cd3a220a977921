#!/usr/bin/env python3
"""Start-up time and memory of the shell against the engine's floor and
Chromium, in one interleaved run; printed, never asserted.

Programs (one run each per round, in a new random order every round):
  shell       bin/tessoric-desktop from a temporary install, with a fresh
              workspace and private state; it launches and owns the stand-in
              service (its time is included, its memory left out).
  shell attached
              the same, on a private state where a standalone stand-in is
              already running: the shell finds it through its anchor file,
              checks its version and attaches, as the others use a running
              service. Only the shell's own files in that state (its web view
              data, window state, appearance, close choice) are removed
              between rounds.
  bare page   bench/bare_webkit.c: a plain WebKitGTK window with the shell's
              engine settings, on the same built page served over http by a
              standalone stand-in, opened with #token=.
  bare small  the same window on bench/small_page, a page that only draws a
              `main` with a `button`.
  chromium    /usr/bin/chromium --app=<the same URL> with a fresh profile and
              --disable-gpu (and --no-sandbox when run as root).

Ready is the same signal for all: the page writes one console line,
"tessoric:page-phases {...}", when the workbench is drawn (the moment it sets
data-app-ready); the line also carries the page's own phases as wall-clock
instants (document served, entry script served, evaluated, first contentful
paint, ready), which are printed against the launch.

Every program runs with the same environment (the temporary install's home
and data folders), so none of them finds caches the others lack.

Memory is PSS one second after ready, summed over every process the program
started (its descendants, from /proc), the companion service and its children
apart.

A first round warms the caches and is discarded; then TESSORIC_BENCH_ROUNDS
rounds (default 10). Medians are printed, with the spread, and the ratios.
The machine's load average is printed too: figures taken while others build
are noisier.

  python3 bench/startup.py
"""

import json
import os
import pty
import random
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "process"))

from standin_fixture import Prefix, build_dir, start_standalone  # noqa: E402

ROUNDS = int(os.environ.get("TESSORIC_BENCH_ROUNDS", "10"))
TIMEOUT = 60.0
SETTLE_AFTER_READY = 1.0
PHASES_LINE = re.compile(r"tessoric:page-phases (\{[^}]*\})")
PHASES = ("served", "bundle", "evaluated", "paint", "ready")


def ensure_display():
    if os.environ.get("DISPLAY"):
        return
    if os.environ.get("TESSORIC_BENCH_UNDER_XVFB"):
        sys.exit("no display even under xvfb-run")
    os.environ["TESSORIC_BENCH_UNDER_XVFB"] = "1"
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", "dbus-run-session", "--",
                           sys.executable, str(Path(__file__).resolve()), *sys.argv[1:]])


def children_map():
    parents = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # The command name is in parentheses and may hold spaces.
        fields = stat[stat.rindex(")") + 2:].split()
        parents.setdefault(int(fields[1]), []).append(int(entry.name))
    return parents


def cmdline(pid):
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def process_tree(root, leave_out=lambda pid: False):
    """`root` and its descendants; a process for which `leave_out` holds is
    skipped together with its own descendants."""
    children = children_map()
    tree, queue = [], [root]
    while queue:
        pid = queue.pop()
        if pid != root and leave_out(pid):
            continue
        tree.append(pid)
        queue.extend(children.get(pid, []))
    return tree


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
                    break
        except OSError:
            pass  # ended meanwhile
    return total


class Program:
    def __init__(self, name, command, env=None, cwd=None, leave_out=lambda pid: False, graceful=False,
                 cleanup=lambda: None):
        self.name, self.command, self.env, self.cwd = name, command, env, cwd
        self.leave_out, self.graceful, self.cleanup = leave_out, graceful, cleanup


def run_once(program):
    """Launches, waits for the phases line, reads PSS a second later, stops.
    Returns (ready ms, PSS KiB, phases as ms after launch)."""
    # A terminal for the output: the engines' processes flush each line then.
    leader, follower = pty.openpty()
    launched_wall = time.time() * 1000
    launched = time.monotonic()
    process = subprocess.Popen(program.command, env=program.env, cwd=program.cwd, stdin=subprocess.DEVNULL,
                               stdout=follower, stderr=follower, start_new_session=True)
    os.close(follower)
    buffer, phases = b"", None
    try:
        while phases is None:
            left = TIMEOUT - (time.monotonic() - launched)
            if left <= 0:
                raise RuntimeError(f"{program.name}: no ready line within {TIMEOUT:.0f} s")
            readable, _, _ = select.select([leader], [], [], min(left, 0.5))
            if not readable:
                if process.poll() is not None:
                    raise RuntimeError(f"{program.name} ended with {process.returncode} before the page was ready")
                continue
            try:
                chunk = os.read(leader, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                raise RuntimeError(f"{program.name} closed its output before the page was ready")
            buffer += chunk
            match = PHASES_LINE.search(buffer.decode(errors="replace"))
            if match:
                phases = json.loads(match.group(1))
        ready = (time.monotonic() - launched) * 1000
        # Keep draining the output while memory settles, so nothing blocks on it.
        deadline = time.monotonic() + SETTLE_AFTER_READY
        while (left := deadline - time.monotonic()) > 0:
            if select.select([leader], [], [], left)[0]:
                try:
                    if not os.read(leader, 65536):
                        break
                except OSError:
                    break
        pss = pss_kib(process_tree(process.pid, program.leave_out))
        relative = {k: (phases[k] - launched_wall if isinstance(phases.get(k), (int, float)) else None)
                    for k in PHASES}
        return ready, pss, relative
    finally:
        stop(process, program.graceful)
        os.close(leader)
        program.cleanup()


def stop(process, graceful, grace=20.0):
    """Graceful: SIGTERM to the program alone (the shell then ends its own
    service); otherwise to its whole group. Whatever is left is killed."""
    try:
        if graceful:
            process.send_signal(signal.SIGTERM)
        else:
            os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def build_bare_webkit(out_dir):
    out_dir.mkdir(parents=True, exist_ok=True)
    target = out_dir / "bare_webkit"
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], check=True,
                           capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", str(REPO / "bench" / "bare_webkit.c"), *flags, "-o", str(target)], check=True)
    return target


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def spread(values):
    values = sorted(v for v in values if v is not None)
    if len(values) < 4:
        return ""
    q = statistics.quantiles(values, n=4)
    return f"{q[0]:.0f}-{q[2]:.0f}"


def fmt(value, digits=0):
    return "-" if value is None else f"{value:.{digits}f}"


def main():
    ensure_display()
    for tool in ("pkg-config", "cc"):
        if not shutil.which(tool):
            sys.exit(f"bench/startup.py needs {tool}")
    shell_binary = build_dir() / "bin" / "tessoric-desktop"
    if not shell_binary.is_file():
        sys.exit("bench/startup.py needs a built bin/tessoric-desktop")
    chromium = shutil.which("chromium") or "/usr/bin/chromium"
    load_before = os.getloadavg()
    print(f"start-up: launch -> page ready (its phases line), PSS {SETTLE_AFTER_READY:.0f} s after ready; "
          f"{ROUNDS} shuffled rounds after one warm-up round")
    print(f"build dir: {build_dir()}; load average {load_before[0]:.1f} {load_before[1]:.1f} on {os.cpu_count()} CPUs")

    with tempfile.TemporaryDirectory(prefix="tessoric-bench-", ignore_cleanup_errors=True) as temp:
        work = Path(temp)
        prefix = Prefix(work / "prefix")
        bare = build_bare_webkit(work / "bin")
        page = start_standalone(work / "page-service", web_dir=build_dir() / "share" / "tessoric" / "web")
        small = start_standalone(work / "small-service", web_dir=REPO / "bench" / "small_page")
        attached_run = work / "attached"
        (attached_run / "state").mkdir(parents=True, mode=0o700)
        running = start_standalone(work / "attached-service", state_dir=attached_run / "state",
                                   workspace=attached_run / "workspace", web_dir=prefix.web)
        counter = iter(range(1_000_000))

        def fresh(name):
            path = work / "runs" / f"{name}-{next(counter)}"
            path.mkdir(parents=True)
            return path

        def shell():
            run = fresh("shell")
            (run / "state").mkdir(mode=0o700)
            return Program("shell", [str(prefix.shell), "--workspace", str(run / "workspace"), "--private-state",
                                     str(run / "state"), "--project", "p1", "--agent-config-root", str(run / "agents")],
                           env=prefix.env({"TESSORIC_WEBVIEW_CONSOLE": "1"}), cwd=prefix.root,
                           leave_out=lambda pid: "tessoric-web" in cmdline(pid), graceful=True)

        def forget_shell_files(state):
            def forget():
                for entry in state.glob("desktop-*"):
                    if entry.is_dir():
                        shutil.rmtree(entry, ignore_errors=True)
                    else:
                        entry.unlink(missing_ok=True)
            return forget

        def shell_attached():
            state = attached_run / "state"
            return Program("shell attached",
                           [str(prefix.shell), "--workspace", str(attached_run / "workspace"), "--private-state",
                            str(state), "--project", "p1", "--agent-config-root", str(attached_run / "agents")],
                           env=prefix.env({"TESSORIC_WEBVIEW_CONSOLE": "1"}), cwd=prefix.root, graceful=True,
                           cleanup=forget_shell_files(state))

        def bare_on(service, name):
            def make():
                run = fresh(name.replace(" ", "-"))
                return Program(name, [str(bare), str(run / "data"), f"{service.origin}/#token={service.token}"],
                               env=prefix.env())
            return make

        def chromium_on_page():
            run = fresh("chromium")
            command = [chromium, f"--app={page.origin}/#token={page.token}", f"--user-data-dir={run / 'profile'}",
                       "--disable-gpu", "--no-first-run", "--no-default-browser-check", "--password-store=basic",
                       "--window-size=1280,800", "--enable-logging=stderr", "--v=0"]
            if os.geteuid() == 0:
                command.append("--no-sandbox")
            return Program("chromium", command, env=prefix.env())

        makers = {"shell": shell, "shell attached": shell_attached, "bare page": bare_on(page, "bare page"), "bare small": bare_on(small, "bare small")}
        if Path(chromium).exists():
            makers["chromium"] = chromium_on_page
        else:
            print("chromium not found; its row is left out")

        results = {name: [] for name in makers}
        failures = {name: 0 for name in makers}
        try:
            for round_index in range(ROUNDS + 1):
                order = list(makers)
                random.shuffle(order)
                for name in order:
                    try:
                        figures = run_once(makers[name]())
                    except (RuntimeError, OSError) as error:
                        failures[name] += 1
                        print(f"round {round_index}: {error}")
                        continue
                    if round_index > 0:
                        results[name].append(figures)
                    time.sleep(0.3)
        finally:
            page.stop()
            small.stop()
            running.stop()

    load_after = os.getloadavg()
    print()
    header = f"{'program':14} {'ready ms':>9} {'(IQR)':>11} {'PSS MiB':>8} {'(IQR)':>9} {'runs':>5}"
    header += "".join(f" {p:>9}" for p in PHASES)
    print(header + "   <- page phases, ms after launch (medians)")
    rows = {}
    for name, figures in results.items():
        if not figures:
            print(f"{name:14} no runs ({failures[name]} failed)")
            continue
        ready = median(f[0] for f in figures)
        pss = median(f[1] / 1024 for f in figures)
        phases = {p: median(f[2][p] for f in figures) for p in PHASES}
        rows[name] = (ready, pss, phases)
        line = (f"{name:14} {ready:9.0f} {spread([f[0] for f in figures]):>11} {pss:8.1f} "
                f"{spread([f[1] / 1024 for f in figures]):>9} {len(figures):5d}")
        line += "".join(f" {fmt(phases[p]):>9}" for p in PHASES)
        print(line + (f"   ({failures[name]} failed)" if failures[name] else ""))

    def ratio(a, b):
        if a not in rows or b not in rows:
            return
        print(f"{a + ' / ' + b:28} page ready {rows[a][0] / rows[b][0]:.2f}   PSS {rows[a][1] / rows[b][1]:.2f}")

    print()
    for name in ("shell", "shell attached", "bare page", "bare small"):
        ratio(name, "chromium")
    ratio("shell", "bare page")
    ratio("shell attached", "bare page")
    ratio("bare page", "bare small")
    print(f"load average after: {load_after[0]:.1f} {load_after[1]:.1f}")
    print("(the shell's time includes launching its own service, whose memory is left out; the attached shell "
          "and the others use an already running stand-in)")


if __name__ == "__main__":
    main()
