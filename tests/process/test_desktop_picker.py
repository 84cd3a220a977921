"""The native folder picker, a real GTK file chooser opened for the page and
cancelled from the keyboard through XTest."""

from desktop_session import wait_for_window, xdotool


def cancel_dialog(shell, title):
    dialog = wait_for_window(shell.process.pid, title)
    xdotool("mousemove", "--window", dialog, 20, 20)
    xdotool("windowfocus", "--sync", dialog)
    xdotool("key", "--clearmodifiers", "Escape")


def test_a_cancelled_picker_answers_no_path_and_the_next_one_opens(probe):
    shell = probe().start()
    first = shell.queue(invoke="desktop_pick_directory", args={"title": "选择探针目录"})
    cancel_dialog(shell, "选择探针目录")
    assert shell.reply(first) == {"seq": first, "ok": True, "value": {"path": None}}

    second = shell.queue(invoke="desktop_pick_executable", args={"title": "  选择探针程序  "})
    cancel_dialog(shell, "选择探针程序")
    assert shell.reply(second) == {"seq": second, "ok": True, "value": {"path": None}}
