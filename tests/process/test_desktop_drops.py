"""Real drags with the pointer (XTest) from a window of another program onto
the shell's window: a file from outside is uploaded to the project as an
attachment, and a link dropped on a text field of the page lands in it, as
in a browser."""

import subprocess
from pathlib import Path

import pytest

from desktop_session import DEBIAN_PYTHON, drag, end_with_parent, geometry, read_line, stop_process, wait_for_window
from standin_fixture import wait_until

HERE = Path(__file__).resolve().parent
HOVERING = {"active": True, "kind": "files", "count": 1}


@pytest.fixture
def drag_source():
    """Starts drag_source.py windows at (0, 0), clear of the shell's centred window."""
    started = []

    def start(*uris):
        process = subprocess.Popen([DEBIAN_PYTHON, str(HERE / "drag_source.py"), "0", "0", *uris],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   preexec_fn=end_with_parent)
        started.append(process)
        line = read_line(process.stdout, 20)
        assert line.strip() == "ready", line + (process.stderr.read() if process.poll() is not None else "")
        return process

    yield start
    for process in started:
        stop_process(process)


def centre(window, rect):
    x, y, _, _ = geometry(window)
    return x + int(rect["x"] + rect["width"] / 2), y + int(rect["y"] + rect["height"] / 2)


def test_a_file_dragged_from_outside_is_uploaded(probe, drag_source, tmp_path):
    shell = probe().start()
    window = wait_for_window(shell.process.pid)
    layout = shell.probe("layout")
    assert layout["zoom"] == 1, layout
    dropped = tmp_path / "outside" / "报告.txt"
    dropped.parent.mkdir()
    dropped.write_text("dragged from a file manager\n", encoding="utf-8")

    source = drag_source(dropped.as_uri())
    # Over the window and back out: the page is told the drag came and went.
    drag((75, 45), centre(window, layout["dropzone"]), back_to=(75, 45))
    assert read_line(source.stdout, 10).strip() == "ended"
    shell.wait_for(lambda: shell.events("desktop:drop-hover")[-2:] == [HOVERING, {"active": False}], 10,
                   "the drag to come and go")
    assert shell.events("desktop:drop-files") == []

    stop_process(source)
    source = drag_source(dropped.as_uri())
    drag((75, 45), centre(window, layout["dropzone"]))
    assert read_line(source.stdout, 10).strip() == "ended"
    files = shell.wait_for_event("desktop:drop-files")
    assert files["errors"] == [] and files["workspaceFiles"] == [], files
    assert len(files["uploaded"]) == 1 and files["uploaded"][0].endswith("-报告.txt"), files
    upload = shell.prefix.logs.wait_for_request("/api/v1/projects/p1/attachments", "POST")[0]
    assert upload["auth"] == "ok"
    assert upload["body"] == "dragged from a file manager\n"
    assert shell.events("desktop:drop-hover")[-2:] == [HOVERING, {"active": False}]



def test_a_link_dragged_onto_a_text_field_lands_in_it(probe, drag_source):
    shell = probe().start()
    window = wait_for_window(shell.process.pid)
    layout = shell.probe("layout")
    link = "https://example.com/tessoric/probe?q=1"

    source = drag_source(link)
    drag((75, 45), centre(window, layout["field"]))
    assert read_line(source.stdout, 10).strip() == "ended"

    value = shell.wait_for(lambda: link in (shell.reports("field") or [""])[-1] and shell.reports("field")[-1], 10,
                           "the link in the text field")
    assert value.strip() == link
    # The page had the drag; the shell claimed none of it.
    assert shell.events("desktop:drop-hover") == [] and shell.events("desktop:drop-files") == []
