"""The real shell walked as a user walks it, against the stand-in service:
every screen of the workbench, every panel of the conversation's work area,
a text file, a PDF, a notebook, an image and an HTML result (framed from the
service's sandbox) in the reader, a .drawio file whose page inflates past the
cap refused, the theme toggled
both ways with and without reduced motion, the page zoomed and reset, then a
quit. The engine writes the page's console to the shell's output; the walk
fails on a crash, a console error or unhandled rejection, a policy violation,
or an error shown on any screen or panel. A screenshot of each screen goes to
artifacts/screens/shell-*.png. A shorter run of the shell, with a page that
makes each kind of console fault in turn, shows that the walk's watch names
every one of them.

The page is read through the accessibility tree and driven by XTest; timings
are bounded waits on what the page shows, generous for a loaded machine."""

import hashlib
import json
import os
import signal
import shutil
from pathlib import Path

import pytest

from fixtures.screen import brightness, screenshot
from shell_console import ShellConsole
from standin_fixture import REPO, wait_until

pytestmark = pytest.mark.skipif(
    not (shutil.which("xdotool") and shutil.which("import") and shutil.which("convert")),
    reason="xdotool and ImageMagick drive and picture the window")

STEP = 60  # seconds for one thing to show on a loaded machine

# The kinds of fault a page makes in its console, each of which fails the walk.
CONSOLE_FAULTS = ["console-error", "thrown", "rejection", "policy"]
# What the workbench writes to its console once it is drawn.
PAGE_READY_LINE = "tessoric:page-phases"

ROUTES = [  # (sidebar entry, the screen's heading, screenshot name)
    ("任务中心", "任务中心", "tasks"),
    ("自动化", "自动化工作台", "automations"),
    ("团队", "团队", "teams"),
    ("资源库", "资源库", "resources"),
]

# Files opened in the reader from the files panel: (folders, file, a text it shows).
FILES = [
    ((), "README.md", "Atlas 特征实验"),
    (("docs",), "report.pdf", "Atlas report: accuracy 0.91"),
    (("notebooks",), "eda.ipynb", "rows 3"),
    (("assets",), "chart.png", None),
]


def artifacts_dir():
    path = Path(os.environ.get("TESSORIC_ARTIFACTS") or REPO / "artifacts") / "screens"
    path.mkdir(parents=True, exist_ok=True)
    return path


class Walk:
    """The running shell, its console lines and its page."""

    def __init__(self, process, state):
        from accessible_page import AccessiblePage

        self.process = process
        self.state = state
        self.page = AccessiblePage(process.pid)
        self.console = ShellConsole(process)

    def check_health(self, where):
        self.console.check(where)

    def wait(self, what, test, timeout=STEP):
        def seen():
            self.check_health(what)
            return test()
        return wait_until(seen, timeout, 0.25, what)

    def screen(self, name, within=None):
        """The screen as it stands: healthy, no error shown, pictured."""
        self.check_health(name)
        alerts = self.page.alerts(within)
        assert not alerts, f"{name} shows an error: {alerts}"
        # The engine repaints in its own time after a change: the picture is
        # kept once two captures in a row are the same.
        target = artifacts_dir() / f"shell-{name}.png"
        last = [None]

        def settled():
            screenshot(target)
            picture = hashlib.sha256(target.read_bytes()).digest()
            same = picture == last[0]
            last[0] = picture
            return same

        try:
            wait_until(settled, 4, 0.2, f"the picture of {name} to settle")
        except AssertionError:
            pass  # a screen that keeps moving (a running animation) is kept as last seen

    def click(self, role, name=None, starts=None, within=None):
        node = self.wait(f"{role} {name or starts!r}", lambda: self.page.find(role, name, within, starts))
        self.page.click(node)
        return node

    def navigation(self):
        return self.page.find("landmark", "主导航")

    def theme_button(self):
        return self.page.find("push button", starts="切换为")

    def toggle_theme(self, where):
        before = self.wait("the theme toggle", self.theme_button).name
        self.page.click(self.theme_button())
        self.wait(f"the theme to change ({where})", lambda: (b := self.theme_button()) and b.name != before)

    def zoom_on_disk(self):
        try:
            return json.loads((self.state / "desktop-appearance.json").read_text(encoding="utf-8"))["zoom"]
        except (OSError, ValueError, KeyError):
            return None

    def reduced_motion(self, on):
        self.click("push button", starts="设置", within=self.navigation())
        self.wait("the settings", lambda: self.page.find("heading", "设置"))
        self.click("page tab", "外观与阅读")
        switch = self.wait("the reduced-motion switch", lambda: self.page.find("toggle button", "减少动态效果"))
        if switch.on != on:
            self.page.click(switch)
            self.wait("the reduced-motion switch to follow",
                      lambda: (s := self.page.find("toggle button", "减少动态效果")) and s.on == on)
        self.screen("settings-appearance")
        self.click("push button", "返回")
        self.wait("the conversation again", self.navigation)


@pytest.fixture
def walk(shell_prefix, dirs):
    if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        pytest.skip("no display for the shell's window")
    workspace, state = dirs
    shell_prefix.set_faults({"diagrams_bomb": True})
    process = shell_prefix.start_shell(
        ["--workspace", str(workspace), "--private-state", str(state), "--project", "p1",
         "--agent-config-root", str(shell_prefix.root / "agent-config")],
        env={"TESSORIC_WEBVIEW_CONSOLE": "1"})
    running = Walk(process, state)
    yield running
    if process.poll() is None:
        process.kill()
        process.wait()


def test_every_screen_and_panel_of_the_real_shell(walk, shell_prefix):
    page = walk.page
    walk.wait("the workbench", walk.navigation, timeout=120)
    # The page's console reaches the watch, so a fault there would be seen.
    walk.wait("the page's console in the shell's output", lambda: any(PAGE_READY_LINE in line for line in walk.console.lines))
    walk.wait("the conversation", lambda: page.find("push button", "批准"))
    walk.screen("conversation")

    for entry, heading, name in ROUTES:
        walk.click("push button", starts=entry, within=walk.navigation())
        walk.wait(f"the {name} screen", lambda: page.find("heading", heading))
        walk.screen(name)
    walk.click("push button", starts="设置", within=walk.navigation())
    walk.wait("the settings", lambda: page.find("heading", "设置"))
    walk.screen("settings")
    walk.click("push button", "返回")
    walk.wait("the workbench again", walk.navigation)
    walk.click("push button", "数据清洗与特征工程", within=walk.navigation())
    walk.wait("the conversation again", lambda: page.find("push button", "批准"))

    # The work area: every panel, by a click on its tab. Keys go to the
    # page once a click has put the focus there.
    page.click(page.find("heading", "数据清洗与特征工程"))
    page.key("ctrl+shift+b")
    strip = walk.wait("the work area's tabs", lambda: page.find("page tab list", "工作区面板"))
    labels = [tab.name for tab in page.find_all("page tab", within=strip)]
    assert len(labels) >= 8, labels
    for label in labels:
        walk.click("page tab", label, within=page.find("page tab list", "工作区面板"))
        walk.wait(f"the {label} panel", lambda: (t := page.find("page tab", label)) and t.selected)
        walk.wait(f"the {label} panel to load", lambda: not page.find("status", "正在载入…"))
        walk.screen(f"panel-{labels.index(label) + 1}")

    # A small .drawio file whose page inflates past the cap: refused with the
    # cap's message, without inflating it whole, and the shell lives on.
    walk.click("page tab", "图表", within=page.find("page tab list", "工作区面板"))
    walk.click("push button", starts="炸弹.drawio", within=page.find("landmark", "右侧工作区"))
    walk.wait("the inflate cap's refusal",
              lambda: "页面「炸弹」解压后超过 16 MiB，无法打开。" in page.find("landmark", "右侧工作区").text())
    walk.check_health("the refused diagram")
    walk.click("push button", "返回图表列表")

    # Files from the files panel, each in the reader.
    for folders, name, shown in FILES:
        walk.click("page tab", "文件", within=page.find("page tab list", "工作区面板"))
        for folder in folders:
            node = walk.wait(f"the folder {folder}", lambda: page.find("tree item", folder))
            if not page.find("tree item", name):
                page.click(node)
        walk.click("tree item", name)
        area = page.find("landmark", "右侧工作区")
        if shown:
            walk.wait(f"{name} in the reader", lambda: shown in area.text())
        else:
            walk.wait(f"{name} in the reader", lambda: page.find("image", within=area))
        walk.screen(f"reader-{name.split('.')[-1]}")

    # An HTML result in the reader's preview: checked, published to the
    # service's sandbox and framed; its own script runs there, and nothing in
    # the page or the frame is refused by a content policy.
    walk.click("page tab", "文件", within=page.find("page tab list", "工作区面板"))
    node = walk.wait("the folder results", lambda: page.find("tree item", "results"))
    if not page.find("tree item", "summary.html"):
        page.click(node)
    walk.click("tree item", "summary.html")
    area = page.find("landmark", "右侧工作区")
    preview = walk.wait("the reader's preview mode", lambda: page.find("toggle button", "预览", within=area))
    if not preview.on:
        page.click(preview)
    walk.wait("summary.html framed from the sandbox", lambda: "图表脚本已运行" in area.text())
    walk.screen("reader-html", within=area)

    # The theme both ways, with reduced motion off (the default) and on.
    walk.toggle_theme("to dark")
    walk.screen("dark")
    # Dark everywhere, the sidebar and the title bar as much as the main area.
    for region, box in (("the title bar", (0, 4, 1280, 32)), ("the sidebar", (0, 50, 180, 600)),
                        ("the main area", (400, 150, 600, 300))):
        lightness = brightness(artifacts_dir() / "shell-dark.png", *box)
        assert lightness < 0.4, f"{region} is not dark in the dark theme ({lightness:.2f})"
    walk.toggle_theme("to light")
    walk.reduced_motion(True)
    walk.toggle_theme("to dark, reduced motion")
    walk.toggle_theme("to light, reduced motion")
    walk.reduced_motion(False)

    # Zoom in with the page's shortcut, then back.
    walk.wait("the first appearance on disk", lambda: walk.zoom_on_disk() == 1.0)
    page.key("ctrl+equal")
    walk.wait("the page zoomed", lambda: (walk.zoom_on_disk() or 0) > 1.0)
    walk.screen("zoomed")
    page.key("ctrl+0")
    walk.wait("the zoom reset", lambda: walk.zoom_on_disk() == 1.0)
    walk.check_health("the end of the walk")

    # Quit as the system asks: the service is shut down and the shell ends well.
    walk.process.send_signal(signal.SIGTERM)
    code = walk.process.wait(60)
    assert code == 0, walk.console.output()
    assert shell_prefix.logs.requests("/api/v1/service/shutdown", "POST")
    faults = walk.console.faults()
    assert not faults, "\n".join(faults)


def test_the_walk_notices_each_kind_of_fault_in_the_shells_console(probe):
    """The walk's watch on the console, over the real shell whose page makes
    each kind of fault in turn: each must be among the faults it names."""
    shell = probe({"TESSORIC_WEBVIEW_CONSOLE": "1"}).start()
    console = ShellConsole(shell.process)
    missed = []
    for kind in CONSOLE_FAULTS:
        marker = f"probe-fault-{kind}"
        shell.queue(fault=kind, marker=marker)
        wait_until(lambda: any(marker in line for line in console.lines), STEP, 0.1, f"the engine to write the {kind} fault")
        if not any(marker in line for line in console.faults()):
            missed.append(kind)
    assert not missed, f"the walk does not notice {missed} in:\n" + console.output()
    with pytest.raises(AssertionError, match="the page's console"):
        console.check("the end of the faults")
