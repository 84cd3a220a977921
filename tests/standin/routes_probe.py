"""Stand-in routes for the shell's probe page (tests/process/fixtures/probe_page).

The page fetches the commands a test queued and posts what it saw; the
request log keeps every report's body, where the test reads it.

Commands: $TESSORIC_STANDIN_LOG_DIR/probe-commands.jsonl, one JSON object a
line, written by the test: {"seq": N, "invoke": command, "args": {...}} runs
a shell command from the page, {"seq": N, "probe": "layout" | "field"} asks
the page itself.
"""

import json
import os
from pathlib import Path


def _commands(req):
    folder = os.environ.get("TESSORIC_STANDIN_LOG_DIR")
    if not folder:
        return []
    try:
        text = (Path(folder) / "probe-commands.jsonl").read_text(encoding="utf-8")
    except FileNotFoundError:
        return []
    commands = []
    for line in text.splitlines():
        try:
            commands.append(json.loads(line))
        except ValueError:
            break  # a line being written right now
    return commands


def register(router):
    router.add("GET", r"/api/v1/_standin/probe/commands", _commands)
    router.add("POST", r"/api/v1/_standin/probe/report", lambda req: {})
