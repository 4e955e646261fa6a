#!/bin/sh
# Runs the given command with a mock logind on a private bus that stands in for the system bus.
exec dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/logind_session.py" "$@"
