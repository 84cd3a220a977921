"""The native pickers, real GTK file choosers opened for the page on top of
the main window and cancelled from the keyboard through XTest."""

import subprocess

from desktop_session import wait_for_window, xdotool


def cancel_dialog(shell, title):
    """Cancels the picker titled exactly `title`; returns the window it belongs to."""
    dialog = wait_for_window(shell.process.pid, title)
    assert xdotool("getwindowname", dialog).rstrip("\n") == title
    parent = subprocess.run(["xprop", "-id", str(dialog), "WM_TRANSIENT_FOR"], capture_output=True, text=True,
                            timeout=10).stdout
    xdotool("mousemove", "--window", dialog, 20, 20)
    xdotool("windowfocus", "--sync", dialog)
    xdotool("key", "--clearmodifiers", "Escape")
    return int(parent.rsplit("#", 1)[-1].strip(), 16) if "#" in parent else None


def test_a_cancelled_picker_answers_no_path_and_the_next_one_opens(probe):
    shell = probe().start()
    main = wait_for_window(shell.process.pid, "Tessoric")
    first = shell.queue(invoke="desktop_pick_directory", args={"title": "选择探针目录"})
    assert cancel_dialog(shell, "选择探针目录") == main
    assert shell.reply(first) == {"seq": first, "ok": True, "value": {"path": None}}

    second = shell.queue(invoke="desktop_pick_executable", args={"title": "  选择探针程序  "})
    assert cancel_dialog(shell, "选择探针程序") == main
    assert shell.reply(second) == {"seq": second, "ok": True, "value": {"path": None}}
