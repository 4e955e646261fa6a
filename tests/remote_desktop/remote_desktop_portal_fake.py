"""The desktop portal's front end for a headless sway desktop, with the remote-desktop sessions the wlroots backend
lacks: a session's monitor is shared through xdg-desktop-portal-wlr's own screen-cast backend, and the pointer and
key calls it takes are written to standard output, one line each. Prints "ready" once it owns its name."""
import argparse
import socket

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.portal.Desktop'
PORTAL_PATH = '/org/freedesktop/portal/desktop'
SCREEN_CAST = 'org.freedesktop.portal.ScreenCast'
REMOTE_DESKTOP = 'org.freedesktop.portal.RemoteDesktop'
BACKEND_NAME = 'org.freedesktop.impl.portal.desktop.wlr'
BACKEND_SCREEN_CAST = 'org.freedesktop.impl.portal.ScreenCast'
PROPERTIES = {
    SCREEN_CAST: {'AvailableSourceTypes': dbus.UInt32(1), 'AvailableCursorModes': dbus.UInt32(1),
                  'version': dbus.UInt32(4)},
    REMOTE_DESKTOP: {'AvailableDeviceTypes': dbus.UInt32(3), 'version': dbus.UInt32(2)},
}
APP_ID = ''


def say(line):
    print(line, flush=True)


class Request(dbus.service.Object):
    @dbus.service.signal('org.freedesktop.portal.Request', signature='ua{sv}')
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, backend):
        super().__init__(bus, path)
        self.path = path
        self.backend = backend

    @dbus.service.method('org.freedesktop.portal.Session')
    def Close(self):
        say('Close')
        self.backend.get_object(BACKEND_NAME, self.path).Close(dbus_interface='org.freedesktop.impl.portal.Session')
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, pipewire):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.pipewire = pipewire
        self.backend = bus.get_object(BACKEND_NAME, PORTAL_PATH)
        self.sessions = {}
        self.keep = []

    def answer(self, sender, options, response, results):
        """Answers on the request path the caller expects, once the call has returned."""
        path = '%s/request/%s/%s' % (PORTAL_PATH, sender[1:].replace('.', '_'), options['handle_token'])
        request = Request(self.bus, path)
        self.keep.append(request)
        GLib.idle_add(lambda: request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature='sv')))
        return dbus.ObjectPath(path)

    def backend_call(self, method, *arguments):
        return getattr(self.backend, method)(*arguments, dbus_interface=BACKEND_SCREEN_CAST)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return PROPERTIES[interface][name]

    @dbus.service.method(REMOTE_DESKTOP, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
    def CreateSession(self, options, sender):
        session = '%s/session/%s/%s' % (PORTAL_PATH, sender[1:].replace('.', '_'), options['session_handle_token'])
        response, _ = self.backend_call('CreateSession', dbus.ObjectPath(session + '/create'), dbus.ObjectPath(session),
                                        APP_ID, dbus.Dictionary({}, signature='sv'))
        self.sessions[session] = Session(self.bus, session, self.bus)
        return self.answer(sender, options, response, {'session_handle': session})

    @dbus.service.method(REMOTE_DESKTOP, in_signature='oa{sv}', out_signature='o', sender_keyword='sender')
    def SelectDevices(self, session, options, sender):
        return self.answer(sender, options, 0, {})

    @dbus.service.method(SCREEN_CAST, in_signature='oa{sv}', out_signature='o', sender_keyword='sender')
    def SelectSources(self, session, options, sender):
        choice = {key: value for key, value in options.items() if key != 'handle_token'}
        response, _ = self.backend_call('SelectSources', dbus.ObjectPath(session + '/select'), session, APP_ID,
                                        dbus.Dictionary(choice, signature='sv'))
        return self.answer(sender, options, response, {})

    @dbus.service.method(REMOTE_DESKTOP, in_signature='osa{sv}', out_signature='o', sender_keyword='sender')
    def Start(self, session, parent, options, sender):
        response, results = self.backend_call('Start', dbus.ObjectPath(session + '/start'), session, APP_ID, parent,
                                              dbus.Dictionary({}, signature='sv'))
        started = {'streams': results.get('streams', dbus.Array([], signature='(ua{sv})')),
                   'devices': dbus.UInt32(3)}
        return self.answer(sender, options, response, started)

    @dbus.service.method(SCREEN_CAST, in_signature='oa{sv}', out_signature='h')
    def OpenPipeWireRemote(self, session, options):
        remote = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        remote.connect(self.pipewire)
        descriptor = dbus.types.UnixFd(remote)
        remote.close()
        return descriptor

    @dbus.service.method(REMOTE_DESKTOP, in_signature='oa{sv}udd')
    def NotifyPointerMotionAbsolute(self, session, options, stream, x, y):
        say('NotifyPointerMotionAbsolute %g %g' % (x, y))

    @dbus.service.method(REMOTE_DESKTOP, in_signature='oa{sv}iu')
    def NotifyPointerButton(self, session, options, button, state):
        say('NotifyPointerButton %d %d' % (button, state))

    @dbus.service.method(REMOTE_DESKTOP, in_signature='oa{sv}ui')
    def NotifyPointerAxisDiscrete(self, session, options, axis, steps):
        say('NotifyPointerAxisDiscrete %d %d' % (axis, steps))

    @dbus.service.method(REMOTE_DESKTOP, in_signature='oa{sv}iu')
    def NotifyKeyboardKeycode(self, session, options, keycode, state):
        say('NotifyKeyboardKeycode %d %d' % (keycode, state))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--pipewire', required=True, help='the PipeWire socket the shared streams are read from')
    arguments = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, arguments.pipewire)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    say('ready')
    GLib.MainLoop().run()
    del portal, name


if __name__ == '__main__':
    main()
