"""The smoke road end to end: `tessoric-desktop --smoke` launches its own
service, the embedded page boots in the web view and reports the drawn
workbench, the shell shuts the service down through its protocol and exits 0.
A page that never draws the workbench makes the same run fail with status 1."""

import os
import shutil
import subprocess
import threading
from pathlib import Path

import pytest

from fixtures.screen import screenshot
from standin_fixture import REPO, build_dir, pid_alive, wait_until

READY = "smoke: owned sidecar ready; authenticated workspace identity verified"
LOADED = "smoke: WebView page loaded and React main/button rendered"
CONFIRMED = "smoke: owned sidecar shutdown confirmed"


def artifacts_dir():
    path = Path(os.environ.get("TESSORIC_ARTIFACTS") or REPO / "artifacts")
    path.mkdir(parents=True, exist_ok=True)
    return path


@pytest.fixture
def gui_prefix(shell_prefix):
    if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        pytest.skip("no display for the shell's window")
    return shell_prefix


class Running:
    """A shell process whose standard output is collected line by line."""

    def __init__(self, process, stderr_path):
        self.process = process
        self.stderr_path = stderr_path
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def wait_for_line(self, text, timeout):
        def seen():
            if text in self.lines:
                return True
            if self.process.poll() is not None:
                self._reader.join(5)
                if text not in self.lines:
                    raise AssertionError(f"the shell ended without {text!r}:\n{self.output()}")
                return True
            return False

        return wait_until(seen, timeout=timeout, what=repr(text))

    def finish(self, timeout):
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise
        self._reader.join(5)
        return self.process.returncode

    def output(self):
        return "\n".join(self.lines) + "\n--- stderr\n" + Path(self.stderr_path).read_text(errors="replace")


@pytest.fixture
def run_smoke(gui_prefix, tmp_path):
    started = []

    def start(binary=None, faults=None):
        gui_prefix.set_faults(faults or {})
        binary = binary or gui_prefix.shell
        stderr_path = tmp_path / f"shell-{len(started)}.stderr"
        with open(stderr_path, "w") as stderr:
            process = subprocess.Popen([str(binary), "--smoke"], cwd=gui_prefix.root,
                                       env=gui_prefix.env({"TMPDIR": str(tmp_path)}),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr, text=True)
        running = Running(process, stderr_path)
        started.append(running)
        return running

    yield start
    for running in started:
        if running.process.poll() is None:
            running.process.kill()
            running.process.wait()



@pytest.mark.skipif(not (shutil.which("import") and shutil.which("convert") and shutil.which("xwininfo")),
                    reason="ImageMagick and xwininfo are needed for the screenshot")
def test_smoke_run_boots_the_page_and_confirms_the_shutdown(run_smoke, gui_prefix):
    # Slow shutdown phases keep the connected window on screen for a few seconds
    # after the page has reported ready; the outcome stays "confirmed".
    running = run_smoke(faults={"phase_step_ms": 1500})
    running.wait_for_line(LOADED, timeout=90)
    colours = screenshot(artifacts_dir() / "smoke-connected.png")
    print(f"smoke-connected.png: {colours} colours")

    code = running.finish(timeout=60)
    output = running.output()
    assert code == 0, output
    smoke_lines = [line for line in running.lines if line.startswith("smoke: ")]
    assert smoke_lines == [READY, LOADED, CONFIRMED], output
    assert colours > 16, f"the connected window looks blank ({colours} colours)"

    # The service was walked through its protocol, not killed, and is gone.
    logs = gui_prefix.logs
    assert len(logs.launches()) == 1
    assert logs.requests("/api/v1/service/shutdown", "POST"), output
    assert [r for r in logs.requests(method="POST") if r["path"].endswith("/finish")], output
    assert not pid_alive(logs.launches()[0]["pid"])


def bare_shell(prefix):
    built = build_dir() / "tests" / "tessoric-desktop-bare"
    if not built.is_file():
        pytest.skip("tests/tessoric-desktop-bare is not built")
    target = prefix.bin / "tessoric-desktop-bare"
    shutil.copy2(built, target)
    return target


def test_page_without_the_drawn_workbench_fails_the_smoke_run(run_smoke, gui_prefix):
    # The bare page connects and reports readiness, but without a `main` and a
    # `button`: the page-ready report never reaches the supervisor, the smoke
    # deadline passes and the owned service is still shut down.
    running = run_smoke(binary=bare_shell(gui_prefix))
    code = running.finish(timeout=120)
    output = running.output()
    assert code == 1, output
    assert [line for line in running.lines if line.startswith("smoke: ")] == [READY], output
    logs = gui_prefix.logs
    assert logs.requests("/api/v1/service/shutdown", "POST"), output
    assert not pid_alive(logs.launches()[0]["pid"])
