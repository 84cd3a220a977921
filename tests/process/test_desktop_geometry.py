"""The window as the user leaves it: moved and resized through the X server,
it comes back at the same place and size after the shell is started again."""

import json

from desktop_session import geometry, wait_for_window, xdotool
from standin_fixture import wait_until


def test_a_moved_and_resized_window_comes_back_where_it_was(probe):
    shell = probe().start()
    window = wait_for_window(shell.process.pid)
    xdotool("windowmove", "--sync", window, 210, 130)
    xdotool("windowsize", "--sync", window, 1000, 700)
    saved_file = shell.state / "desktop-window-state.json"

    def saved():
        try:
            state = json.loads(saved_file.read_text(encoding="utf-8"))
        except (OSError, ValueError):
            return None
        return state if (state["x"], state["y"], state["width"], state["height"]) == (210, 130, 1000, 700) else None

    shell.wait_for(saved, 10, "the moved window's state on disk")
    assert shell.quit() == 0, shell.output()

    again = probe().start()
    window = wait_for_window(again.process.pid)
    assert wait_until(lambda: geometry(window) == (210, 130, 1000, 700) and "placed", 10, 0.05,
                      "the window at its saved place") == "placed"
