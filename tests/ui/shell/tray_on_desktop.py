#!/usr/bin/python3
"""The tray item as a desktop sees it: a stand-in StatusNotifierWatcher on the session bus, the real client
on an Xvfb display registering its item, then its tooltip, icon and menu read over the bus and Quit clicked."""
import os
import subprocess
import sys
import tempfile

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"
INTROSPECTION = """<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
 </interface>
 <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
 </interface>
</node>"""


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        self.items.append((sender, service))

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    # Qt reads the properties through introspection, which dbus-python does not describe by itself.
    @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s")
    def Introspect(self):
        return INTROSPECTION

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
            "RegisteredStatusNotifierItems": dbus.Array([s for _, s in self.items], signature="s"),
        }


def wait_for(loop, condition, seconds):
    deadline = GLib.get_monotonic_time() + seconds * 1_000_000
    context = loop.get_context()
    while not condition():
        if GLib.get_monotonic_time() > deadline:
            return False
        context.iteration(False)
        GLib.usleep(10_000)
    return True


def menu_labels(layout):
    labels = []
    for child in layout[2]:
        properties = child[1]
        if properties.get("type") == "separator":
            labels.append(("-", 0))
        else:
            labels.append((str(properties.get("label", "")), int(child[0])))
    return labels


def start_display():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                             "-noreset"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        piece = os.read(read_end, 16)
        if not piece:
            break
        number += piece
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def main():
    client_program = sys.argv[1]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(WATCHER, bus)  # held for the whole run
    watcher = Watcher(bus)
    loop = GLib.MainLoop()

    root = tempfile.TemporaryDirectory()
    xvfb, client = None, None
    # Other programs on the machine may take the display Xvfb chose at the same moment: then start again.
    for _ in range(3):
        xvfb, display = start_display()
        environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", ZARVO_VPN_DATA=root.name)
        environment.pop("XDG_CURRENT_DESKTOP", None)
        environment.pop("QT_QPA_PLATFORMTHEME", None)
        client = subprocess.Popen([client_program], env=environment)
        wait_for(loop, lambda: watcher.items or client.poll() is not None, 60)
        if watcher.items or client.poll() is None:
            break
        xvfb.terminate()
        xvfb.wait()
    try:
        if not watcher.items:
            fail("the client ended with %s before registering its tray item" % client.returncode)
        # Qt names its item with a bus name of its own and serves it at the usual path.
        _, owner = watcher.items[0]
        item = bus.get_object(owner, "/StatusNotifierItem")
        properties = dbus.Interface(item, PROPERTIES)
        tooltip = properties.Get(ITEM, "ToolTip")
        text = str(tooltip[2]) + "\n" + str(tooltip[3])
        if "Zarvo | ZD-K Network" not in text or "VPN Disconnected" not in text:
            fail("unexpected tooltip: %r" % text)
        pixmaps = properties.Get(ITEM, "IconPixmap")
        if len(pixmaps) == 0 or pixmaps[0][0] <= 0:
            fail("the item has no icon")
        menu_path = properties.Get(ITEM, "Menu")
        menu = dbus.Interface(bus.get_object(owner, menu_path), MENU)
        menu.AboutToShow(0)
        labels = menu_labels(menu.GetLayout(0, -1, dbus.Array([], signature="s"))[1])
        texts = [label for label, _ in labels]
        if texts != ["Not connected", "-", "Connect", "Open Zarvo Client", "-", "Check for Updates\u2026",
                     "Reconnect VPN", "Disconnect VPN", "-", "About Zarvo Client", "Quit Zarvo Client"]:
            fail("unexpected menu: %r" % texts)
        quit_id = dict(labels)["Quit Zarvo Client"]
        menu.Event(quit_id, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0))
        if not wait_for(loop, lambda: client.poll() is not None, 60):
            fail("Quit did not end the client")
        if client.returncode != 0:
            fail("the client ended with %s after Quit" % client.returncode)
    finally:
        if client.poll() is None:
            client.kill()
            client.wait()
        xvfb.terminate()
        xvfb.wait()
        root.cleanup()


if __name__ == "__main__":
    main()
