"""A desktop portal front end whose answers the test scripts, written in python3-dbus: each request method answers
"later" (after its call returned, as portals do), "now" (before its call returns), "never" or "decline" (the person
said no), as --answer METHOD=HOW says; unnamed methods answer later. Prints "ready" once it owns its name, then one
line for each call ("call METHOD"), each request or session closed ("close-request METHOD", "close-session") and
the caller's connection leaving the bus ("caller-gone")."""
import argparse
import os

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.portal.Desktop'
PORTAL_PATH = '/org/freedesktop/portal/desktop'
SCREEN_CAST = 'org.freedesktop.portal.ScreenCast'
REMOTE_DESKTOP = 'org.freedesktop.portal.RemoteDesktop'
PROPERTIES = {
    SCREEN_CAST: {'AvailableSourceTypes': dbus.UInt32(1), 'AvailableCursorModes': dbus.UInt32(2)},
    REMOTE_DESKTOP: {'AvailableDeviceTypes': dbus.UInt32(3)},
}
STREAM_NODE = 42


def say(line):
    print(line, flush=True)


class Request(dbus.service.Object):
    def __init__(self, bus, path, method):
        super().__init__(bus, path)
        self.method = method

    @dbus.service.signal('org.freedesktop.portal.Request', signature='ua{sv}')
    def Response(self, response, results):
        pass

    @dbus.service.method('org.freedesktop.portal.Request')
    def Close(self):
        say('close-request ' + self.method)
        self.remove_from_connection()


class Session(dbus.service.Object):
    @dbus.service.method('org.freedesktop.portal.Session')
    def Close(self):
        say('close-session')
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, answers):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.answers = answers
        self.keep = []
        self.callers = set()

    def watch(self, sender):
        if sender in self.callers:
            return
        self.callers.add(sender)

        def owner_changed(owner):
            if not owner:
                say('caller-gone')
        self.bus.watch_name_owner(sender, owner_changed)

    def answer(self, method, sender, options, results):
        self.watch(sender)
        say('call ' + method)
        path = '%s/request/%s/%s' % (PORTAL_PATH, sender[1:].replace('.', '_'), options['handle_token'])
        request = Request(self.bus, path, method)
        self.keep.append(request)
        how = self.answers.get(method, 'later')
        response = 1 if how == 'decline' else 0

        def send():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature='sv'))
        if how == 'now':
            send()
        elif how in ('later', 'decline'):
            GLib.idle_add(send)
        return dbus.ObjectPath(path)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return PROPERTIES[interface][name]

    @dbus.service.method(REMOTE_DESKTOP, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
    def CreateSession(self, options, sender):
        session = '%s/session/%s/%s' % (PORTAL_PATH, sender[1:].replace('.', '_'), options['session_handle_token'])
        self.keep.append(Session(self.bus, session))
        return self.answer('CreateSession', sender, options, {'session_handle': session})

    @dbus.service.method(REMOTE_DESKTOP, in_signature='oa{sv}', out_signature='o', sender_keyword='sender')
    def SelectDevices(self, session, options, sender):
        return self.answer('SelectDevices', sender, options, {})

    @dbus.service.method(SCREEN_CAST, in_signature='oa{sv}', out_signature='o', sender_keyword='sender')
    def SelectSources(self, session, options, sender):
        return self.answer('SelectSources', sender, options, {})

    @dbus.service.method(REMOTE_DESKTOP, in_signature='osa{sv}', out_signature='o', sender_keyword='sender')
    def Start(self, session, parent, options, sender):
        streams = dbus.Array([(dbus.UInt32(STREAM_NODE), dbus.Dictionary({}, signature='sv'))],
                             signature='(ua{sv})')
        return self.answer('Start', sender, options, {'streams': streams, 'devices': dbus.UInt32(3)})

    @dbus.service.method(SCREEN_CAST, in_signature='oa{sv}', out_signature='h')
    def OpenPipeWireRemote(self, session, options):
        say('call OpenPipeWireRemote')
        remote = os.open(os.devnull, os.O_RDONLY)
        descriptor = dbus.types.UnixFd(remote)
        os.close(remote)
        return descriptor


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--answer', action='append', default=[], metavar='METHOD=HOW',
                        help='how a request method answers: later, now, never or decline')
    arguments = parser.parse_args()
    answers = dict(item.split('=', 1) for item in arguments.answer)
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, answers)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    say('ready')
    GLib.MainLoop().run()
    del portal, name


if __name__ == '__main__':
    main()
