"""A notification the page asked for, shown by our notification daemon on a
private session bus through libnotify, and clicked: the click brings the
hidden window back and reaches the page's handler with the project,
conversation and task to open."""

from desktop_session import windows_of
from standin_fixture import wait_until


def test_a_clicked_notification_brings_the_window_back_and_reaches_the_page(probe, desktop):
    shell = probe().start()
    request = {
        "id": "run-finished-1", "body": "任务已完成", "projectId": "p1", "conversationId": "c1",
        "category": "completion", "taskId": "t1",
    }
    assert shell.invoke("desktop_send_notification", request) == {"seq": 1, "ok": True, "value": {"accepted": True}}
    shown = wait_until(lambda: desktop.notifications(), 10, 0.05, "the notification")[0]
    assert (shown["summary"], shown["body"]) == ("Tessoric", "任务已完成")
    assert "default" in shown["actions"]

    # The user hides the window from the tray and later clicks the notification.
    wait_until(lambda: windows_of(shell.process.pid), 20, 0.05, "the window on screen")
    desktop.wait_for_tray_item()
    toggle = next(c["id"] for c in desktop.menu()["children"] if c["properties"].get("label") == "显示 / 隐藏窗口")
    desktop.click_menu_item(toggle)
    wait_until(lambda: not windows_of(shell.process.pid), 10, 0.05, "the window to hide")

    desktop.invoke(shown["id"], "default")
    payload = shell.wait_for_event("desktop:notification-activated")
    assert payload == {"projectId": "p1", "conversationId": "c1", "category": "completion", "taskId": "t1"}
    wait_until(lambda: windows_of(shell.process.pid), 10, 0.05, "the window back on screen")


def test_the_first_hide_to_the_tray_explains_itself_once_and_its_click_brings_the_window_back(probe, desktop):
    shell = probe().start()
    wait_until(lambda: windows_of(shell.process.pid), 20, 0.05, "the window on screen")
    assert shell.invoke("desktop_set_window_prefs", {"closeBehavior": "tray"})["ok"]

    assert shell.invoke("tessoric_window_close")["ok"]
    wait_until(lambda: not windows_of(shell.process.pid), 10, 0.05, "the window to hide")
    hint = wait_until(lambda: desktop.notifications(), 10, 0.05, "the tray hint")[0]
    assert (hint["summary"], hint["body"]) == ("Tessoric", "Tessoric 已最小化到菜单栏，点击通知或程序坞图标可恢复窗口。")
    assert (shell.state / "desktop-tray-hint-shown").read_text() == "1\n"

    desktop.invoke(hint["id"], "default")
    wait_until(lambda: windows_of(shell.process.pid), 10, 0.05, "the window back on screen")

    # Hidden again: no second hint.
    assert shell.invoke("tessoric_window_close")["ok"]
    wait_until(lambda: not windows_of(shell.process.pid), 10, 0.05, "the window to hide again")
    assert shell.invoke("desktop_bootstrap_state")["ok"]  # the main thread is past the hide
    assert len(desktop.notifications()) == 1
    assert shell.events("desktop:notification-activated") == []
