"""A notification the page asked for, shown by our notification daemon on a
private session bus through libnotify, and clicked: the click reaches the
page's handler with the project, conversation and task to open."""

from standin_fixture import wait_until


def test_a_clicked_notification_reaches_the_page(probe, desktop):
    shell = probe().start()
    request = {
        "id": "run-finished-1", "body": "任务已完成", "projectId": "p1", "conversationId": "c1",
        "category": "completion", "taskId": "t1",
    }
    assert shell.invoke("desktop_send_notification", request) == {"seq": 1, "ok": True, "value": {"accepted": True}}
    shown = wait_until(lambda: desktop.notifications(), 10, 0.05, "the notification")[0]
    assert (shown["summary"], shown["body"]) == ("Tessoric", "任务已完成")
    assert "default" in shown["actions"]

    desktop.invoke(shown["id"], "default")
    payload = shell.wait_for_event("desktop:notification-activated")
    assert payload == {"projectId": "p1", "conversationId": "c1", "category": "completion", "taskId": "t1"}
