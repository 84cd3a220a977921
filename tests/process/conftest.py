import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

from standin_fixture import Prefix, end_launched_standins, start_standalone  # noqa: E402


@pytest.fixture
def prefix(tmp_path):
    """A temporary install with the stand-in (and the shell when it is built).
    Whatever stand-in a shell launched from it is ended at the end, also when
    the test failed before it could stop the shell in order."""
    install = Prefix(tmp_path / "prefix")
    yield install
    end_launched_standins(install.logs)


@pytest.fixture
def shell_prefix(prefix):
    """Like `prefix`, but skips the test when the shell has not been built."""
    if not prefix.shell:
        pytest.skip("bin/tessoric-desktop is not built")
    return prefix


@pytest.fixture
def dirs(tmp_path):
    """A workspace and a private state directory, canonical and private."""
    workspace = (tmp_path / "workspace").resolve()
    state = (tmp_path / "state").resolve()
    workspace.mkdir()
    state.mkdir(mode=0o700)
    return workspace, state


@pytest.fixture
def standalone(tmp_path):
    """Starts standalone stand-ins; stops them all at the end."""
    started = []

    def start(**kwargs):
        service = start_standalone(tmp_path / f"standalone-{len(started)}", **kwargs)
        started.append(service)
        return service

    yield start
    for service in started:
        service.stop()


@pytest.fixture
def shell(shell_prefix, dirs):
    """Starts the shell on the workspace of `dirs` (project "p1"); kills what
    is still running at the end. Skips without a display."""
    if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        pytest.skip("no display for the shell's window")
    workspace, state = dirs
    started = []

    def start():
        process = shell_prefix.start_shell([
            "--workspace", str(workspace),
            "--private-state", str(state),
            "--project", "p1",
            "--agent-config-root", str(shell_prefix.root / "agent-config"),
        ])
        started.append(process)
        return process

    yield start
    for process in started:
        if process.poll() is None:
            process.kill()
            process.wait()


@pytest.fixture
def desktop(tmp_path):
    """A desktop session on private buses (tray host, notification daemon,
    login manager) for the shell's integrations; ended at the end."""
    from desktop_session import DesktopSession, missing_tools

    if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        pytest.skip("no display for the shell's window")
    missing = missing_tools()
    if missing:
        pytest.fail("missing " + ", ".join(missing) + " (scripts/setup.sh installs them)")
    session = DesktopSession(tmp_path / "desktop")
    yield session
    session.stop()


@pytest.fixture
def probe(prefix, dirs, desktop):
    """Makes shells with the probe page in the desktop session; kills what is
    still running at the end."""
    from probe_shell import ProbeShell, probe_binary

    if not probe_binary():
        pytest.skip("tests/tessoric-desktop-probe is not built")
    started = []

    def make(env=None):
        shell = ProbeShell(prefix, dirs, desktop, env)
        started.append(shell)
        return shell

    yield make
    for shell in started:
        shell.kill()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """Where the test command requires the desktop checks to run
    (TESSORIC_REQUIRE_DESKTOP set), a skipped check is a failure: a check that
    cannot reach its display, bus or binary proves nothing."""
    outcome = yield
    report = outcome.get_result()
    if report.skipped and not hasattr(report, "wasxfail") and os.environ.get("TESSORIC_REQUIRE_DESKTOP"):
        reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
        report.outcome = "failed"
        report.longrepr = f"skipped where the desktop checks are required: {reason}"
