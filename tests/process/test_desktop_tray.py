"""The real tray as a panel sees it: the shell's AppIndicator item on a
private session bus with our StatusNotifier host, its menu read over dbusmenu
and clicked like a user would."""

import json

from standin_fixture import wait_until


def entries(menu):
    """(label, kind, enabled) per menu entry; kind is "separator", "check on",
    "check off" or "item"."""
    rows = []
    for child in menu["children"]:
        p = child["properties"]
        if p.get("type") == "separator":
            rows.append(("", "separator", True))
            continue
        kind = "item"
        if p.get("toggle-type") == "checkmark":
            kind = "check on" if p.get("toggle-state") == 1 else "check off"
        rows.append((p.get("label", "").replace("__", "_"), kind, p.get("enabled", True)))
    return rows


def item_id(menu, label):
    return next(c["id"] for c in menu["children"] if c["properties"].get("label") == label)


def test_the_tray_menu_shows_its_items_and_its_clicks_reach_the_shell(probe, desktop):
    shell = probe().start()
    item = desktop.wait_for_tray_item()
    assert item["properties"]["Id"] == "tessoric-tray"
    assert item["properties"]["Status"] == "Active"
    assert item["properties"]["Title"] == "Tessoric"

    menu = desktop.menu()
    assert entries(menu) == [
        ("Tessoric · 空闲", "item", False),
        ("显示 / 隐藏窗口", "item", True),
        ("窗口置顶", "check off", True),
        ("关闭时询问", "check on", True),
        ("关闭时最小化到托盘", "check off", True),
        ("关闭时直接退出", "check off", True),
        ("", "separator", True),
        ("退出 Tessoric", "item", True),
    ]

    # A close behaviour chosen from the tray is saved, checked alone and told to the page.
    desktop.click_menu_item(item_id(menu, "关闭时直接退出"))
    changed = shell.wait_for_event("desktop:prefs-changed", lambda p: p.get("closeBehavior") == "quit")
    assert changed["revision"] >= 1
    saved = json.loads((shell.state / "desktop-close-behavior.json").read_text(encoding="utf-8"))
    assert saved["behavior"] == "quit"
    checks = wait_until(lambda: (lambda rows: rows if rows[5][1] == "check on" else None)(entries(desktop.menu())),
                        5, 0.05, "the menu to follow the choice")
    assert [row[1] for row in checks[3:6]] == ["check off", "check off", "check on"]

    # The quit item ends the shell the ordinary way.
    desktop.click_menu_item(item_id(menu, "退出 Tessoric"))
    assert shell.process.wait(30) == 0, shell.output()
