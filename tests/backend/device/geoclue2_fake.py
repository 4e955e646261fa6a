"""A GeoClue2 service for tests on the session bus: grants or refuses a client's start, sends one fix after a
granted start and writes each call it receives to a log file, one line each."""
import argparse

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.GeoClue2'
MANAGER_PATH = '/org/freedesktop/GeoClue2/Manager'
MANAGER_IFACE = 'org.freedesktop.GeoClue2.Manager'
CLIENT_IFACE = 'org.freedesktop.GeoClue2.Client'
LOCATION_IFACE = 'org.freedesktop.GeoClue2.Location'
PROPERTIES_IFACE = 'org.freedesktop.DBus.Properties'


class Recorder:
    def __init__(self, path):
        self.path = path

    def write(self, line):
        with open(self.path, 'a', encoding='utf-8') as log:
            log.write(line + '\n')


class PropertyObject(dbus.service.Object):
    def __init__(self, bus, path, interface, properties, recorder):
        super().__init__(bus, path)
        self.interface = interface
        self.properties = properties
        self.recorder = recorder

    @dbus.service.method(PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        self.recorder.write('Get %s' % name)
        return self.properties[name]

    @dbus.service.method(PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        self.recorder.write('GetAll %s' % interface)
        return dbus.Dictionary(self.properties, signature='sv')

    @dbus.service.method(PROPERTIES_IFACE, in_signature='ssv')
    def Set(self, interface, name, value):
        self.recorder.write('Set %s %s' % (name, value))
        self.properties[name] = value


class Client(PropertyObject):
    def __init__(self, bus, path, options, recorder, location_path):
        super().__init__(bus, path, CLIENT_IFACE, {
            'DesktopId': dbus.String(''), 'RequestedAccuracyLevel': dbus.UInt32(0),
            'Active': dbus.Boolean(False), 'Location': dbus.ObjectPath('/')}, recorder)
        self.options = options
        self.location_path = location_path

    @dbus.service.method(CLIENT_IFACE)
    def Start(self):
        self.recorder.write('Start')
        if self.options.access == 'denied':
            raise dbus.exceptions.DBusException("'%s' disallowed by agent" % self.properties['DesktopId'],
                                                name='org.freedesktop.DBus.Error.AccessDenied')
        if not self.properties['DesktopId']:
            raise dbus.exceptions.DBusException("'DesktopId' property must be set",
                                                name='org.freedesktop.DBus.Error.AccessDenied')
        self.properties['Active'] = dbus.Boolean(True)
        GLib.idle_add(self.send_fix)

    @dbus.service.method(CLIENT_IFACE)
    def Stop(self):
        self.recorder.write('Stop')
        self.properties['Active'] = dbus.Boolean(False)

    @dbus.service.signal(CLIENT_IFACE, signature='oo')
    def LocationUpdated(self, old, new):
        pass

    def send_fix(self):
        self.properties['Location'] = dbus.ObjectPath(self.location_path)
        self.LocationUpdated(dbus.ObjectPath('/'), dbus.ObjectPath(self.location_path))
        return False


class Manager(PropertyObject):
    def __init__(self, bus, options, recorder):
        super().__init__(bus, MANAGER_PATH, MANAGER_IFACE, {
            'InUse': dbus.Boolean(False), 'AvailableAccuracyLevel': dbus.UInt32(options.accuracy)}, recorder)
        self.bus = bus
        self.options = options
        self.clients = []
        latitude, longitude = (float(part) for part in options.fix.split(','))
        self.location = PropertyObject(bus, '/org/freedesktop/GeoClue2/Location/1', LOCATION_IFACE, {
            'Latitude': dbus.Double(latitude), 'Longitude': dbus.Double(longitude),
            'Accuracy': dbus.Double(1000.0), 'Description': dbus.String('')}, recorder)

    @dbus.service.method(MANAGER_IFACE, out_signature='o')
    def CreateClient(self):
        self.recorder.write('CreateClient')
        path = '/org/freedesktop/GeoClue2/Client/%d' % (len(self.clients) + 1)
        self.clients.append(Client(self.bus, path, self.options, self.recorder,
                                   '/org/freedesktop/GeoClue2/Location/1'))
        return dbus.ObjectPath(path)

    # Lets a test mark a point in the log: calls of one sender arrive in order, so whatever the client sent
    # before the marker is above it.
    @dbus.service.method('org.zarvo.Test', in_signature='s')
    def Mark(self, text):
        self.recorder.write('Mark %s' % text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--log', required=True)
    parser.add_argument('--access', choices=['granted', 'denied'], default='granted')
    parser.add_argument('--accuracy', type=int, default=8)
    parser.add_argument('--fix', default='38.7223,-9.1393')
    options = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    manager = Manager(bus, options, Recorder(options.log))
    name = dbus.service.BusName(BUS_NAME, bus)
    GLib.MainLoop().run()
    del manager, name


if __name__ == '__main__':
    main()
