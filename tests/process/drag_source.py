#!/usr/bin/python3
"""A small window of another program that things can be dragged from, as
from a file manager or a browser, for process tests.

    drag_source.py X Y URI...

Shows a 150 x 90 window at (X, Y) whose whole area starts a drag of the
URIs as "text/uri-list", and of the first URI as plain text (a dragged link
carries both). Prints "ready" once the window is on screen and "ended"
when a drag has ended.
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

URI_LIST, TEXT = 0, 1


def main(argv):
    x, y, uris = int(argv[1]), int(argv[2]), argv[3:]
    window = Gtk.Window(title="Tessoric drag source")
    window.set_default_size(150, 90)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag"))
    window.add(area)

    targets = [Gtk.TargetEntry.new("text/uri-list", 0, URI_LIST)]
    if not all(uri.startswith("file:") for uri in uris):
        targets += [Gtk.TargetEntry.new(name, 0, TEXT) for name in ("text/plain;charset=utf-8", "UTF8_STRING",
                                                                     "text/plain")]
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY | Gdk.DragAction.LINK)

    def data_get(_widget, _context, data, info, _time):
        if info == URI_LIST:
            data.set_uris(uris)
        else:
            data.set_text(uris[0], -1)

    def say(text):
        print(text, flush=True)

    area.connect("drag-data-get", data_get)
    area.connect("drag-end", lambda *_: say("ended"))
    window.connect("map-event", lambda *_: say("ready"))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main(sys.argv)
