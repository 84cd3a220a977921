"""A shell killed with SIGKILL leaves nothing behind: not the service it
started, not the keep-awake helper (systemd-inhibit against our login
manager on a private system bus), not its web processes, and no tray
pictures in the temporary folder (they live in the private state)."""

import stat

from probe_shell import command_line, process_tree, running
from standin_fixture import wait_until


def test_a_killed_shell_leaves_no_process_behind(probe, desktop):
    shell = probe().start()
    desktop.wait_for_tray_item()
    assert shell.invoke("desktop_set_window_prefs", {"keepAwake": "on"})["ok"]
    wait_until(lambda: [i for i in desktop.inhibitors() if i["held"]], 10, 0.05, "the keep-awake inhibitor")

    tree = {pid: command_line(pid) for pid in process_tree(shell.process.pid)}
    lines = list(tree.values())
    for wanted in ("tessoric-web", "systemd-inhibit", "WebKitWebProcess", "WebKitNetworkProcess"):
        assert any(wanted in line for line in lines), f"no {wanted} among the shell's processes: {lines}"

    shell.process.kill()
    shell.process.wait()
    left = wait_until(lambda: not [pid for pid in tree if running(pid)] and "none", 1.0, 0.01,
                      "the shell's processes to end")
    assert left == "none", {pid: tree[pid] for pid in tree if running(pid)}
    assert not [i for i in desktop.inhibitors() if i["held"]]

    assert not list(desktop.tmp.glob("tessoric-tray-*")), list(desktop.tmp.iterdir())
    icons = shell.state / "desktop-tray-icons"
    assert icons.is_dir() and stat.S_IMODE(icons.stat().st_mode) == 0o700
    assert list(icons.glob("tessoric-tray-*.png")), "the tray drew no picture in the private state"
