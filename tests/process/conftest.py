import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

from standin_fixture import Prefix, start_standalone  # noqa: E402


@pytest.fixture
def prefix(tmp_path):
    """A temporary install with the stand-in (and the shell when it is built)."""
    return Prefix(tmp_path / "prefix")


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
