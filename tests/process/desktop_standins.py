#!/usr/bin/python3
"""Stand-ins for the desktop services a user's session offers the shell, for
process tests on private buses:

- on the session bus, a StatusNotifier watcher that is its own host: it keeps
  the items that register, reads their properties and menus (dbusmenu) and
  clicks menu items as a panel would;
- on the session bus, a notification daemon: it records every notification
  and can click one of its actions or close it;
- on the bus given as the system bus, a login manager that hands out
  inhibitor locks and notices when their holders let them go.

    desktop_standins.py --session ADDRESS --system ADDRESS

Commands arrive as JSON lines on standard input; each gets one JSON line on
standard output ({"error": text} when it failed). The first line printed is
{"ready": true}, once every name is owned.

    {"op": "items"}                          -> {"items": [{"bus", "path", "properties"}]}
    {"op": "menu", "item": N}                -> {"menu": {"id", "properties", "children"}}
    {"op": "click", "item": N, "id": M}      -> {}
    {"op": "notifications"}                  -> {"notifications": [{"id", "app_name", "summary", "body", "actions", "closed"}]}
    {"op": "invoke", "id": N, "action": A}   -> {}   (then closes it, as daemons do)
    {"op": "close", "id": N}                 -> {}
    {"op": "inhibitors"}                     -> {"inhibitors": [{"what", "who", "why", "mode", "held"}]}
"""

import json
import os
import sys
import time

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""

LOGIN_XML = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg name="what" type="s" direction="in"/>
      <arg name="who" type="s" direction="in"/>
      <arg name="why" type="s" direction="in"/>
      <arg name="mode" type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
  </interface>
</node>
"""

CALL_TIMEOUT_MS = 5000


def connect(address):
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def plain(value):
    """A GLib variant's value as JSON-friendly Python data."""
    if isinstance(value, GLib.Variant):
        value = value.unpack()
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    return value


def layout_tree(node):
    """dbusmenu's (ia{sv}av) layout as {"id", "properties", "children"}."""
    item_id, properties, children = node
    return {
        "id": item_id,
        "properties": plain(properties),
        "children": [layout_tree(child.unpack() if isinstance(child, GLib.Variant) else child) for child in children],
    }


class Standins:
    def __init__(self, session_address, system_address):
        self.session = connect(session_address)
        self.system = connect(system_address)
        self.items = []  # (bus name, object path)
        self.notifications = []
        self.next_notification = 1
        self.inhibitors = []
        self.names_owned = 0
        self.names_wanted = 0

        self.export(self.session, "/StatusNotifierWatcher", WATCHER_XML, self.on_watcher_call, self.watcher_property)
        self.export(self.session, "/org/freedesktop/Notifications", NOTIFICATIONS_XML, self.on_notifications_call)
        self.export(self.system, "/org/freedesktop/login1", LOGIN_XML, self.on_login_call)
        self.own(self.session, "org.kde.StatusNotifierWatcher")
        self.own(self.session, "org.freedesktop.Notifications")
        self.own(self.system, "org.freedesktop.login1")

    # ------------------------------------------------------------ plumbing

    def export(self, connection, path, xml, on_call, on_property=None):
        interface = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        connection.register_object(path, interface, on_call, on_property, None)

    def own(self, connection, name):
        self.names_wanted += 1

        def acquired(*_):
            self.names_owned += 1
            if self.names_owned == self.names_wanted:
                answer({"ready": True})

        def lost(*_):
            answer({"error": f"could not own {name}"})
            sys.exit(1)

        Gio.bus_own_name_on_connection(connection, name, Gio.BusNameOwnerFlags.NONE, acquired, lost)

    # ------------------------------------------------------------ tray

    def watcher_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [bus + path for bus, path in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def on_watcher_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            if item not in self.items:
                self.items.append(item)
                self.forget_when_gone(connection, path, interface, item)
            invocation.return_value(None)
            connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item[0] + item[1],)))
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def forget_when_gone(self, connection, path, interface, item):
        """As a watcher does: an item whose owner leaves the bus is unregistered."""

        def vanished(*_):
            if item in self.items:
                self.items.remove(item)
                connection.emit_signal(None, path, interface, "StatusNotifierItemUnregistered",
                                       GLib.Variant("(s)", (item[0] + item[1],)))

        Gio.bus_watch_name_on_connection(connection, item[0], Gio.BusNameWatcherFlags.NONE, None, vanished)

    def call(self, bus, path, interface, method, params, reply_type):
        reply = self.session.call_sync(bus, path, interface, method, params,
                                       GLib.VariantType(reply_type) if reply_type else None,
                                       Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
        return reply.unpack() if reply is not None else None

    def item(self, index):
        if not 0 <= index < len(self.items):
            raise ValueError(f"no item {index}")
        return self.items[index]

    def item_properties(self, bus, path):
        (properties,) = self.call(bus, path, "org.freedesktop.DBus.Properties", "GetAll",
                                  GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")
        return plain(properties)

    def menu_path(self, index):
        bus, path = self.item(index)
        return bus, self.item_properties(bus, path)["Menu"]

    def op_items(self, _):
        return {"items": [{"bus": bus, "path": path, "properties": self.item_properties(bus, path)}
                          for bus, path in self.items]}

    def op_menu(self, command):
        bus, menu = self.menu_path(int(command.get("item", 0)))
        try:  # a panel announces that it is about to show the menu
            self.call(bus, menu, "com.canonical.dbusmenu", "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
        except GLib.Error:
            pass
        _, layout = self.call(bus, menu, "com.canonical.dbusmenu", "GetLayout",
                              GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return {"menu": layout_tree(layout)}

    def op_click(self, command):
        bus, menu = self.menu_path(int(command.get("item", 0)))
        self.call(bus, menu, "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (int(command["id"]), "clicked", GLib.Variant("i", 0), int(time.time()))),
                  None)
        return {}

    # ------------------------------------------------------------ notifications

    def on_notifications_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("Tessoric test daemon", "tessoric", "1", "1.2")))
        elif method == "Notify":
            app_name, replaces, _icon, summary, body, actions, hints, _timeout = params.unpack()
            if replaces:
                number = replaces
                self.notifications = [n for n in self.notifications if n["id"] != replaces]
            else:
                number = self.next_notification
                self.next_notification += 1
            self.notifications.append({
                "id": number, "app_name": app_name, "summary": summary, "body": body,
                "actions": dict(zip(actions[0::2], actions[1::2])), "hints": plain(hints),
                "closed": None, "sender": sender,
            })
            invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "CloseNotification":
            (number,) = params.unpack()
            self.close(number, 3)
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def notification(self, number):
        for entry in self.notifications:
            if entry["id"] == number:
                return entry
        raise ValueError(f"no notification {number}")

    def close(self, number, reason):
        entry = self.notification(number)
        if entry["closed"] is None:
            entry["closed"] = reason
            self.session.emit_signal(entry["sender"], "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                     "NotificationClosed", GLib.Variant("(uu)", (number, reason)))

    def op_notifications(self, _):
        return {"notifications": [{k: v for k, v in n.items() if k != "sender"} for n in self.notifications]}

    def op_invoke(self, command):
        number = int(command["id"])
        entry = self.notification(number)
        action = command.get("action", "default")
        if action not in entry["actions"]:
            raise ValueError(f"notification {number} has no action {action}")
        self.session.emit_signal(entry["sender"], "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                 "ActionInvoked", GLib.Variant("(us)", (number, action)))
        self.close(number, 2)  # dismissed by the user
        return {}

    def op_close(self, command):
        self.close(int(command["id"]), 3)
        return {}

    # ------------------------------------------------------------ login manager

    def on_login_call(self, connection, sender, path, interface, method, params, invocation):
        if method != "Inhibit":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
            return
        what, who, why, mode = params.unpack()
        read_end, write_end = os.pipe()
        entry = {"what": what, "who": who, "why": why, "mode": mode, "held": True}
        self.inhibitors.append(entry)

        def released(fd, _condition):
            entry["held"] = False
            os.close(fd)
            return False

        GLib.io_add_watch(read_end, GLib.IO_HUP | GLib.IO_ERR, released)
        fds = Gio.UnixFDList.new_from_array([write_end])  # takes the write end
        invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), fds)

    def op_inhibitors(self, _):
        return {"inhibitors": self.inhibitors}


def answer(record):
    sys.stdout.write(json.dumps(record, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def main(argv):
    options = dict(zip(argv[1::2], argv[2::2]))
    standins = Standins(options["--session"], options["--system"])
    loop = GLib.MainLoop()

    def on_input(stream, _condition):
        line = stream.readline()
        if not line:
            loop.quit()
            return False
        try:
            command = json.loads(line)
            answer(getattr(standins, "op_" + command["op"])(command))
        except Exception as error:  # the test sees what went wrong
            answer({"error": f"{type(error).__name__}: {error}"})
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    loop.run()


if __name__ == "__main__":
    main(sys.argv)
