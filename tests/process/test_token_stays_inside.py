"""The bearer token never leaves the shell by way of what it writes: not its
standard output or error, not any file it leaves behind in its private state,
the workspace or its home (its own records, the web view's data, caches), from
start through a connected page to the quit. Only the service's ready file
holds it."""

import json
import signal
import subprocess
from pathlib import Path

from test_quit import wait_for_connected_page


def ready_file_of(launch):
    argv = launch["argv"]
    return argv[argv.index("--ready-file") + 1]


def token_in(ready_file):
    url = json.loads(Path(ready_file).read_text(encoding="utf-8"))["url"]
    return url.split("#token=", 1)[1]


def files_under(*roots):
    for root in roots:
        for path in sorted(root.rglob("*")):
            if path.is_file() and not path.is_symlink():
                yield path


def test_no_output_or_written_file_carries_the_token(shell, shell_prefix, dirs):
    workspace, state = dirs
    process = shell()
    wait_for_connected_page(shell_prefix.logs, process)
    launch = shell_prefix.logs.wait_for_launches(1)[0]
    ready_file = ready_file_of(launch)
    token = token_in(ready_file)
    assert len(token) == 64

    process.send_signal(signal.SIGTERM)
    try:
        out, err = process.communicate(timeout=40)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise
    assert process.returncode == 0, out + err

    # As text and as the UTF-16 a web view's storage may keep.
    needles = [token.encode(), token.encode("utf-16-le")]
    assert not any(n in out.encode() for n in needles), "standard output carries the token"
    assert not any(n in err.encode() for n in needles), "standard error carries the token"
    scanned = 0
    for path in files_under(state, workspace, shell_prefix.home):
        if str(path) == ready_file:
            continue
        data = path.read_bytes()
        scanned += 1
        assert not any(n in data for n in needles), f"{path} carries the token"
    assert scanned > 0
