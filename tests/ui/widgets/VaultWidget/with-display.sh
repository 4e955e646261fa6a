#!/bin/sh
# Runs the test program on a private X display, whose clipboard other X programs share.
exec "$(dirname "$0")/../../../support/on-private-display" env QT_QPA_PLATFORM=xcb "$@"
