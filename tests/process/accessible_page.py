"""The shell's page as assistive technology sees it: the accessibility tree of
the running shell over AT-SPI (the engine publishes the page's roles, names,
states and on-screen boxes), and the pointer and keyboard through XTest
(xdotool), as a user would use them. Nothing in the page or the shell is
there for the tests."""

import subprocess

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from standin_fixture import wait_until  # noqa: E402

# A page far larger than the workbench is a fault of its own; the walk stops there.
MAX_NODES = 20000


def xdotool(*arguments):
    subprocess.run(["xdotool", *map(str, arguments)], check=True, capture_output=True, timeout=30)


class Node:
    """One accessible object: its role, name and states as read just now."""

    def __init__(self, accessible, role, name):
        self.accessible = accessible
        self.role = role
        self.name = name

    def __repr__(self):
        return f"<{self.role} {self.name!r}>"

    def has_state(self, state):
        try:
            return self.accessible.get_state_set().contains(state)
        except Exception:  # gone from the tree meanwhile
            return False

    @property
    def selected(self):
        return self.has_state(Atspi.StateType.SELECTED)

    @property
    def on(self):
        """A switch or toggle button that is on."""
        return self.has_state(Atspi.StateType.PRESSED) or self.has_state(Atspi.StateType.CHECKED)

    @property
    def showing(self):
        return self.has_state(Atspi.StateType.SHOWING)

    def box(self):
        """(x, y, width, height) on the screen."""
        extents = self.accessible.get_extents(Atspi.CoordType.SCREEN)
        return extents.x, extents.y, extents.width, extents.height

    def text(self):
        """The node's own text and that of everything inside it."""
        parts = []

        def collect(accessible, depth):
            if depth > 40:
                return
            try:
                text = accessible.get_text_iface()
                own = text.get_text(0, -1) if text else ""
            except Exception:
                own = ""
            if own:
                parts.append(own.replace("\ufffc", " "))
            for i in range(accessible.get_child_count()):
                child = accessible.get_child_at_index(i)
                if child is not None:
                    collect(child, depth + 1)

        collect(self.accessible, 0)
        return " ".join(" ".join(parts).split())


class AccessiblePage:
    """The page of the shell with process id `pid`."""

    def __init__(self, pid):
        self.pid = pid

    def document(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_process_id() != self.pid:
                continue
            found = self._first(app, lambda role, name: role == "document web")
            if found:
                return found
        return None

    @staticmethod
    def _first(root, test):
        stack = [root]
        seen = 0
        while stack and seen < MAX_NODES:
            node = stack.pop()
            seen += 1
            try:
                role, name = node.get_role_name(), node.get_name() or ""
            except Exception:
                continue
            if test(role, name):
                return Node(node, role, name)
            children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
            stack.extend(reversed([c for c in children if c is not None]))
        return None

    def nodes(self, within=None):
        """Every node under `within` (the document when None), in document order."""
        root = within.accessible if within else (self.document() or Node(None, "", "")).accessible
        if root is None:
            return []
        out = []
        stack = [root]
        while stack and len(out) < MAX_NODES:
            node = stack.pop()
            try:
                role, name = node.get_role_name(), node.get_name() or ""
                count = node.get_child_count()
            except Exception:
                continue  # replaced while we looked
            out.append(Node(node, role, name))
            children = [node.get_child_at_index(i) for i in range(count)]
            stack.extend(reversed([c for c in children if c is not None]))
        return out

    def find_all(self, role=None, name=None, within=None, starts=None):
        return [
            n for n in self.nodes(within)
            if (role is None or n.role == role)
            and (name is None or n.name == name)
            and (starts is None or n.name.startswith(starts))
        ]

    def find(self, role=None, name=None, within=None, starts=None):
        found = self.find_all(role, name, within, starts)
        return found[0] if found else None

    def wait_for(self, role=None, name=None, within=None, starts=None, timeout=60.0, what=None):
        return wait_until(lambda: self.find(role, name, within, starts), timeout, 0.25,
                          what or f"{role} {name or starts!r}")

    def click(self, node):
        """A click in the middle of the node, once it is scrolled into view and
        its box on the screen has stopped moving (an opening pane, a list
        still filling)."""
        try:
            node.accessible.scroll_to(Atspi.ScrollType.ANYWHERE)
        except Exception:
            pass  # an engine without it: the node is where it is
        last = [None]

        def settled():
            box = node.box()
            still = box == last[0] and box[2] > 0 and box[3] > 0
            last[0] = box
            return box if still else None

        x, y, width, height = wait_until(settled, 20, 0.15, f"{node} still on screen")
        xdotool("mousemove", x + width // 2, y + height // 2)
        xdotool("click", 1)

    def key(self, *keys):
        xdotool("key", *keys)

    def type(self, text):
        xdotool("type", "--delay", 20, text)

    def alerts(self, within=None):
        """The texts of every alert on the page (error states, failed notices)."""
        return [n.text() or n.name for n in self.find_all("alert", within=within) if n.showing]
