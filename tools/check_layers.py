#!/usr/bin/env python3
"""Fails the build on an include that runs up the shell's layer order.

The shell's folders stand in one order, bottom first. A file may include
headers of its own folder and of folders below it, never above. Besides:
only `src/framework/gtk` includes GTK, GDK, GLib or WebKit headers, and only
the entry point (`src/main`) reaches into a framework backend.

Usage: check_layers.py SOURCE_DIR [STAMP]  (writes STAMP when all is well)
"""

import pathlib
import re
import sys

# Bottom first; README's layout section says the same.
LAYERS = [
    "base",  # helpers that include nothing else of the shell
    "framework",  # the desktop framework seam (interface, headless backend)
    "config",  # compiled-in configuration, the asset table, the page source
    "connection",  # the companion service's records, ready file, HTTP, discovery
    "lifecycle",  # supervisor, shutdown, keep-awake, child processes
    "closing",  # close preference and close requests
    "ipc",  # page events, command arguments, the command guard
    "window",  # the main window's own features
    "tray",  # the tray's state as the rest of the shell sees it
    "window_close",  # the close controller and run events
    "drag_drop",  # dropped files
    "notifications",  # system notifications and their clicks
    "desktop",  # the hub: shared state, the page commands, the tray menu
    "main",  # start-up and setup
]
RANK = {name: index for index, name in enumerate(LAYERS)}
BACKENDS = ("framework/gtk/", "framework/headless/")
TOOLKIT = re.compile(r"#\s*include\s*<(gtk|gdk|glib|gio|webkit2|libnotify|libayatana-appindicator|jsc|JavaScriptCore)[/.-]")
QUOTED = re.compile(r'#\s*include\s*"([^"]+)"')


def layer_of(relative: pathlib.PurePosixPath) -> str:
    parts = relative.parts
    return parts[1] if parts[0] == "src" else parts[0]


def check(root: pathlib.Path) -> list[str]:
    problems = []
    files = sorted(p for d in ("src", "config") for p in (root / d).rglob("*") if p.suffix in (".h", ".cpp", ".c"))
    for path in files:
        relative = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        layer = layer_of(relative)
        if layer not in RANK:
            problems.append(f"{relative}: folder '{layer}' has no place in the layer order (tools/check_layers.py)")
            continue
        inside = relative.as_posix().removeprefix("src/")
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            where = f"{relative}:{number}"
            if TOOLKIT.search(line) and not inside.startswith("framework/gtk/"):
                problems.append(f"{where}: toolkit header outside src/framework/gtk: {line.strip()}")
            match = QUOTED.search(line)
            if not match or "/" not in match.group(1):
                continue
            target = match.group(1)
            target_layer = target.split("/", 1)[0]
            if target_layer not in RANK:
                continue  # generated or third-party headers
            if target.startswith(BACKENDS) and layer != "main" and not inside.startswith(target.rsplit("/", 1)[0]):
                problems.append(f"{where}: only start-up reaches into a framework backend: {target}")
            if RANK[target_layer] > RANK[layer]:
                problems.append(f"{where}: {layer} includes {target}, which sits above it")
    return problems


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    root = pathlib.Path(sys.argv[1])
    problems = check(root)
    for problem in problems:
        print(f"layer check: {problem}", file=sys.stderr)
    if problems:
        print("layer check: order, bottom first: " + " < ".join(LAYERS), file=sys.stderr)
        return 1
    if len(sys.argv) > 2:
        pathlib.Path(sys.argv[2]).write_text("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
