#!/bin/sh
# Runs the given command on a private session bus of its own.
exec dbus-run-session -- "$@"
