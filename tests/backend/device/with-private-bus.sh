#!/bin/sh
# Runs the given command on a private bus that stands for both the session and the system bus.
exec dbus-run-session -- sh -c 'DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" exec "$@"' sh "$@"
