"""The real page in the real shell keeps the appearance and the window
preferences in step with the shell: a zoom changed in the page reaches the
shell's appearance file, and a change the shell makes from its tray reaches
the page, which keeps it and brings it back at the next start; a change
undone from the tray right after it is not undone again by the page."""

import json

from desktop_session import geometry, wait_for_window, xdotool
from standin_fixture import wait_until
from test_desktop_tray import entries, item_id

PIN = "窗口置顶"


def start(shell_prefix, dirs, desktop):
    workspace, state = dirs
    process = shell_prefix.start_shell(
        ["--workspace", str(workspace), "--private-state", str(state), "--project", "p1",
         "--agent-config-root", str(shell_prefix.root / "agent-config")],
        env=desktop.env())
    window = wait_for_window(process.pid, timeout=60)
    return process, window


def tray_item(desktop):
    """The running shell's tray item (an ended shell's leaves the host)."""
    desktop.wait_for_tray_item()
    return 0


def pin_state(desktop, item):
    row = next(row for row in entries(desktop.menu(item)) if row[0] == PIN)
    return row[1]


def click(desktop, item, label):
    desktop.click_menu_item(item_id(desktop.menu(item), label), item)


def saved_zoom(state):
    try:
        return json.loads((state / "desktop-appearance.json").read_text(encoding="utf-8"))["zoom"]
    except (OSError, ValueError, KeyError):
        return None


def page_saved_pin(state):
    """Whether the page's stored preferences, as the engine has written them
    to disk so far, hold the pin (its storage keeps text as UTF-16)."""
    wanted = '"alwaysOnTop":true'.encode("utf-16-le")
    folder = state / "desktop-webview" / "localstorage"
    for path in folder.glob("*.localstorage*") if folder.is_dir() else []:
        try:
            if wanted in path.read_bytes():
                return True
        except OSError:
            pass
    return False


def quit_from_tray(process, desktop, item):
    click(desktop, item, "退出 Tessoric")
    out, err = process.communicate(timeout=30)
    assert process.returncode == 0, out + err


def test_zoom_reaches_the_shell_and_the_shells_pin_reaches_the_page(shell_prefix, dirs, desktop):
    _, state = dirs
    process, window = start(shell_prefix, dirs, desktop)
    try:
        item = tray_item(desktop)
        # The drawn page reports its appearance once: zoom 1 on disk.
        wait_until(lambda: saved_zoom(state) == 1.0 or None, 60, 0.05, "the page's first appearance on disk")

        # Zoom in with the page's own shortcut; the shell saves the new zoom.
        def zoomed():
            if saved_zoom(state) > 1.0:
                return saved_zoom(state)
            x, y, width, height = geometry(window)
            xdotool("mousemove", x + width // 2, y + height // 2)
            xdotool("click", 1)
            xdotool("key", "ctrl+equal")
            return None

        assert wait_until(zoomed, 30, 1.0, "the page's new zoom in the shell's appearance file") in (1.1, 1.2, 1.3)

        # The shell pins the window from its tray and tells the page.
        click(desktop, item, PIN)
        wait_until(lambda: pin_state(desktop, item) == "check on" or None, 10, 0.05, "the tray's pin checked")
        # The page keeps the change in its own storage; a quit before the
        # engine has written it down would lose it whatever the page did.
        wait_until(lambda: page_saved_pin(state) or None, 30, 0.1, "the page's stored pin on disk")
        quit_from_tray(process, desktop, item)
        process = None

        # Started again, the shell is not pinned until the page says so: the
        # page kept the shell's change and brings it back at start.
        process, window = start(shell_prefix, dirs, desktop)
        item = tray_item(desktop)
        wait_until(lambda: pin_state(desktop, item) == "check on" or None, 60, 0.1, "the page to pin the window again")

        # Unpinned, pinned and unpinned again from the tray at once: a page
        # that sent the shell's changes back would leave the shell pinned.
        for _ in range(3):
            click(desktop, item, PIN)
        wait_until(lambda: pin_state(desktop, item) == "check off" or None, 10, 0.05, "the tray's pin unchecked")
        quit_from_tray(process, desktop, item)
        process = None
        process, window = start(shell_prefix, dirs, desktop)
        item = tray_item(desktop)
        # Once the page has drawn and reported its zoom again, it has sent its preferences too.
        # The page's own preference at start is the last one the tray set.
        wait_until(lambda: shell_prefix.logs.requests("/api/v1/projects", "GET")[2:] or None, 60, 0.05, "the page up again")
        assert pin_state(desktop, item) == "check off"
        quit_from_tray(process, desktop, item)
        process = None
    finally:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
