#!/bin/sh
# Runs the given command on a private session bus where a mock freedesktop notification service listens.
exec dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/notification_daemon_session.py" "$@"
