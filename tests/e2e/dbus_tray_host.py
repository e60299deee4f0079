"""A tray host on the session bus, as desktop panels are: it is the
StatusNotifierWatcher, so Qt exports tray icons over D-Bus and their menus
over com.canonical.dbusmenu, and it reads those menus as a panel does,
with GetLayout, without opening them first.

Run with Debian's python3 (python3-gi). It prints "ready" once it owns the
watcher's name, then answers one JSON line per command line on standard
input:
  items                         the registered items: [{service, path, tooltip, menu}]
  layout SERVICE                the item's whole menu: {id, props, children}, or null
                                when it has none
  click SERVICE ID              chooses the entry ID, as a panel's click does
  clicks SERVICE ID [SERVICE ID ...]
                                those clicks one after another, each once the last
                                is answered, as a host with one thread makes them:
                                it serves the watcher only between commands; answers
                                each click's seconds, or its error
"""

import json
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
XML = """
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


class Host:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.items = {}  # service -> object path
        node = Gio.DBusNodeInfo.new_for_xml(XML)
        self.bus.register_object("/StatusNotifierWatcher", node.interfaces[0], self.on_call, self.on_get, None)
        self.bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                  "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, self.on_owner, None)
        Gio.bus_own_name_on_connection(self.bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                       lambda *a: print("ready", flush=True), lambda *a: sys.exit(2))

    def on_call(self, bus, sender, path, iface, method, args, invocation):
        if method == "RegisterStatusNotifierItem":
            service = args.unpack()[0]
            where = "/StatusNotifierItem"
            if service.startswith("/"):
                service, where = sender, service
            self.items[service] = where
            bus.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def on_get(self, bus, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [s + p for s, p in self.items.items()])
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def on_owner(self, bus, sender, path, iface, signal, args, data):
        name, _, new = args.unpack()
        if not new and name in self.items:
            del self.items[name]

    def prop(self, service, name):
        reply = self.bus.call_sync(service, self.items[service], "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
                                   GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack()[0]

    def command(self, line):
        words = line.split()
        if words[0] == "items":
            return [{"service": s, "path": p, "tooltip": self.prop(s, "ToolTip")[2], "menu": self.prop(s, "Menu")}
                    for s, p in self.items.items()]
        service = words[1]
        menu = self.prop(service, "Menu")
        if words[0] == "layout":
            try:
                reply = self.bus.call_sync(service, menu, "com.canonical.dbusmenu", "GetLayout",
                                           GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE,
                                           10000, None)
            except GLib.Error as e:
                # A menu path with nothing behind it: the item has no menu.
                if Gio.DBusError.get_remote_error(e) == "org.freedesktop.DBus.Error.UnknownObject":
                    return None
                raise
            return tree(reply.unpack()[1])
        if words[0] == "click":
            self.click(service, menu, int(words[2]))
            return None
        if words[0] == "clicks":
            pairs = [(s, int(i)) for s, i in zip(words[1::2], words[2::2])]
            menus = {s: self.prop(s, "Menu") for s, _ in pairs}
            took = []
            for s, ident in pairs:
                start = time.monotonic()
                try:
                    self.click(s, menus[s], ident)
                    took.append(round(time.monotonic() - start, 3))
                except GLib.Error as e:
                    took.append(e.message)
            return took
        raise ValueError("unknown command: " + line)

    def click(self, service, menu, ident):
        self.bus.call_sync(service, menu, "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("i", 0), 0)),
                           None, Gio.DBusCallFlags.NONE, 10000, None)


def tree(node):
    ident, props, children = node
    # Icons as their size: the tests look at texts and marks.
    props = {k: len(v) if isinstance(v, bytes) else v for k, v in props.items()}
    return {"id": ident, "props": props, "children": [tree(c) for c in children]}


def main():
    host = Host()
    loop = GLib.MainLoop()

    def on_line(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        try:
            out = {"ok": host.command(line.strip())}
        except Exception as e:  # the test sees what went wrong
            out = {"err": str(e)}
        print(json.dumps(out, ensure_ascii=False), flush=True)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_line)
    loop.run()


if __name__ == "__main__":
    main()
