#!/usr/bin/env python3
"""Start-up figures of the shell against two baselines, printed, never asserted.

For each program, the median of 7 runs (TESSORIC_BENCH_RUNS) of
  - launch -> page ready: from the spawn until both (1) a top-level window of
    at least 200x200 is viewable on the X display and (2) the page has made its
    first request to an /api/ path of the service (the page's script ran,
    found its connection and asked for data);
  - PSS at that moment: the sum of the Pss lines of /proc/<pid>/smaps_rollup
    over the program and all its descendants (web, network and GPU helpers),
    leaving out the service itself.

Programs:
  ours      bin/tessoric-desktop from a temporary install, with its own fresh
            workspace; it launches and owns the stand-in service (included in
            the time, left out of the memory). The window is revealed when the
            page reports that the workbench is drawn (the hidden window keeps
            its web view in an offscreen toplevel, so the page runs animation
            frames before the reveal), or by the shell's fallback 1.8 s after
            start.
  ours --smoke   the same shell on its smoke road, which shows the window at
            once: page ready is the moment it prints that the page reported
            the drawn workbench (its "smoke: WebView page loaded" line).
  webkit    bench/bare_webkit.c: a plain WebKitGTK window shown after
            load-finished, on the same built page served by a standalone
            stand-in over http, opened with #token=.
  chromium  /usr/bin/chromium --app=<same URL> with a fresh profile.

Needs a display; without one it reruns itself under xvfb-run and
dbus-run-session.

  python3 bench/startup.py
"""

import os
import re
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

from standin_fixture import Prefix, build_dir, read_jsonl, start_standalone  # noqa: E402

RUNS = int(os.environ.get("TESSORIC_BENCH_RUNS", "7"))
TIMEOUT = 60.0
APP_ORIGIN = "tessoric://localhost"
WINDOW_LINE = re.compile(r"^\s*(0x[0-9a-f]+)\s.*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+[+-]-?\d+[+-]-?\d+\s*$")


def ensure_display():
    if os.environ.get("DISPLAY"):
        return
    if os.environ.get("TESSORIC_BENCH_UNDER_XVFB"):
        sys.exit("no display even under xvfb-run")
    os.environ["TESSORIC_BENCH_UNDER_XVFB"] = "1"
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", "dbus-run-session", "--",
                           sys.executable, str(Path(__file__).resolve()), *sys.argv[1:]])


def viewable_window():
    """Whether a top-level window of at least 200x200 is mapped and viewable."""
    children = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    for line in children.splitlines():
        match = WINDOW_LINE.match(line)
        if not match or int(match.group(2)) < 200 or int(match.group(3)) < 200:
            continue
        info = subprocess.run(["xwininfo", "-id", match.group(1)], capture_output=True, text=True).stdout
        if "Map State: IsViewable" in info:
            return True
    return False


def process_tree(root):
    """`root` and its descendants, as pids, from /proc."""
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
    tree, queue = [], [root]
    while queue:
        pid = queue.pop()
        tree.append(pid)
        queue.extend(parents.get(pid, []))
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
            pass  # ended meanwhile, or not readable
    return total


def cmdline(pid):
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def measure(command, env, page_requested, exclude=lambda pid: False, cwd=None):
    """Starts `command` in its own session; returns (seconds to page ready,
    PSS in KiB then) and leaves the process running for the caller to stop."""
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    window = requested = False
    while True:
        if process.poll() is not None:
            raise RuntimeError(f"{command[0]} ended with {process.returncode} before the page was ready")
        window = window or viewable_window()
        requested = requested or page_requested()
        if window and requested:
            break
        if time.monotonic() - started > TIMEOUT:
            stop(process)
            raise RuntimeError(f"{command[0]}: no page within {TIMEOUT} s (window {window}, request {requested})")
        time.sleep(0.005)
    ready = time.monotonic() - started
    excluded = set()
    for pid in process_tree(process.pid):
        if pid not in excluded and exclude(pid):
            excluded.update(process_tree(pid))
    pss = pss_kib([pid for pid in process_tree(process.pid) if pid not in excluded])
    return process, ready, pss


def stop(process, grace=20.0, whole_group=True):
    """Asks our process (or its whole group) to end; kills the group when it
    does not."""
    try:
        if whole_group:
            os.killpg(process.pid, signal.SIGTERM)
        else:
            process.send_signal(signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def new_api_requests(log_file, skip, accept=lambda record: True):
    def check():
        records = read_jsonl(log_file)[skip:]
        return any(r["path"].startswith("/api/") and accept(r) for r in records)
    return check


def run_ours(work):
    prefix = Prefix(work / "prefix")
    if not prefix.shell:
        raise RuntimeError("bin/tessoric-desktop is not built")
    log_file = prefix.logs.dir / "requests.jsonl"
    figures = []
    for run in range(RUNS):
        workspace = work / f"ours-{run}" / "workspace"
        state = work / f"ours-{run}" / "state"
        workspace.mkdir(parents=True)
        state.mkdir(mode=0o700)
        command = [str(prefix.shell), "--workspace", str(workspace), "--private-state", str(state),
                   "--project", "p1", "--agent-config-root", str(work / f"ours-{run}" / "agents")]
        # Only the page's requests carry the application's origin; the shell's own do not.
        page_requested = new_api_requests(log_file, len(read_jsonl(log_file)),
                                          lambda r: r["headers"].get("origin") == APP_ORIGIN)
        process, ready, pss = measure(command, prefix.env(), page_requested, cwd=prefix.root,
                                      exclude=lambda pid: "tessoric-web" in cmdline(pid))
        stop(process, whole_group=False)  # the shell's own quit shuts its service down
        figures.append((ready, pss))
    return figures


def run_ours_smoke(work):
    """The smoke road: the window is shown at once, and the shell prints a line
    when the page reports the drawn workbench; PSS is read right then."""
    prefix = Prefix(work / "prefix-smoke")
    if not prefix.shell:
        raise RuntimeError("bin/tessoric-desktop is not built")
    figures = []
    for _ in range(RUNS):
        started = time.monotonic()
        process = subprocess.Popen([str(prefix.shell), "--smoke"], env=prefix.env({"TMPDIR": str(work)}),
                                   cwd=prefix.root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        ready = pss = None
        for line in process.stdout:
            if line.startswith("smoke: WebView page loaded"):
                ready = time.monotonic() - started
                tree = process_tree(process.pid)
                excluded = {pid for root in tree if "tessoric-web" in cmdline(root) for pid in process_tree(root)}
                pss = pss_kib([pid for pid in tree if pid not in excluded])
        process.wait(60)
        if ready is None:
            raise RuntimeError(f"the smoke run ended with {process.returncode} before the page was drawn")
        figures.append((ready, pss))
    return figures


def build_bare_webkit(out_dir):
    out_dir.mkdir(parents=True, exist_ok=True)
    target = out_dir / "bare_webkit"
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], check=True,
                           capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", str(REPO / "bench" / "bare_webkit.c"), *flags, "-o", str(target)], check=True)
    return target


def run_browser(service, command_for):
    log_file = service.logs.dir / "requests.jsonl"
    url = f"{service.origin}/#token={service.token}"
    figures = []
    for run in range(RUNS):
        command, cleanup = command_for(url, run)
        try:
            process, ready, pss = measure(command, dict(os.environ),
                                          new_api_requests(log_file, len(read_jsonl(log_file))))
            stop(process)
        finally:
            cleanup()
        figures.append((ready, pss))
    return figures


def summary(name, figures):
    if not figures:
        return None
    ready = statistics.median(f[0] for f in figures) * 1000
    pss = statistics.median(f[1] for f in figures) / 1024
    return name, ready, pss, len(figures)


def attempt(name, runs):
    try:
        return summary(name, runs())
    except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
        print(f"{name}: left out ({error})")
        return None


def main():
    ensure_display()
    for tool in ("xwininfo", "pkg-config", "cc"):
        if not shutil.which(tool):
            sys.exit(f"bench/startup.py needs {tool}")
    print(f"start-up: launch -> page ready and PSS at that moment; median of {RUNS} runs")
    print(f"build dir: {build_dir()}")
    rows = []
    with tempfile.TemporaryDirectory(prefix="tessoric-bench-", ignore_cleanup_errors=True) as temp:
        work = Path(temp)
        rows.append(attempt("ours (tessoric-desktop)", lambda: run_ours(work)))
        rows.append(attempt("ours --smoke (page drawn)", lambda: run_ours_smoke(work)))

        web_dir = build_dir() / "share" / "tessoric" / "web"
        service = start_standalone(work / "standalone", web_dir=web_dir)
        try:
            bare = build_bare_webkit(work / "bin")
            rows.append(attempt("bare WebKitGTK window",
                                lambda: run_browser(service, lambda url, run: ([str(bare), url], lambda: None))))
            chromium = shutil.which("chromium") or "/usr/bin/chromium"
            if Path(chromium).exists():
                def chromium_command(url, run):
                    profile = tempfile.mkdtemp(prefix="chromium-profile-", dir=work)
                    return ([chromium, f"--app={url}", f"--user-data-dir={profile}", "--no-sandbox",
                             "--no-first-run", "--no-default-browser-check", "--password-store=basic",
                             "--window-size=1200,800"],
                            lambda: shutil.rmtree(profile, ignore_errors=True))
                rows.append(attempt("Chromium --app, fresh profile", lambda: run_browser(service, chromium_command)))
            else:
                print("chromium not found; its row is left out")
        finally:
            service.stop()

    rows = [r for r in rows if r]
    print()
    print(f"{'program':32} {'page ready (ms)':>16} {'PSS (MiB)':>10} {'runs':>5}")
    for name, ready, pss, n in rows:
        print(f"{name:32} {ready:16.0f} {pss:10.1f} {n:5d}")
    chromium_row = next((r for r in rows if r[0].startswith("Chromium")), None)
    if chromium_row:
        print()
        for ours in (r for r in rows if r[0].startswith("ours")):
            print(f"{ours[0]} / Chromium: page ready {ours[1] / chromium_row[1]:.2f}, "
                  f"PSS {ours[2] / chromium_row[2]:.2f}")
    print("(ours includes launching its own service, whose memory is left out; the baselines load the "
          "page from an already running stand-in)")


if __name__ == "__main__":
    main()
