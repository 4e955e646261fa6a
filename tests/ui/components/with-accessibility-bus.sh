#!/bin/sh
# Runs the test program on a private X display with a private session and accessibility bus, as a desktop
# with a screen reader has: only then does the program raise accessibility events.
exec "$(dirname "$0")/../../support/on-private-display" dbus-run-session -- sh -c '
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
env QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
status=$?
kill $launcher
exit $status' sh "$@"
