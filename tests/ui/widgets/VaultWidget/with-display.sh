#!/bin/sh
# Runs the test program on a private X display, whose clipboard other X programs share.
exec xvfb-run -a env QT_QPA_PLATFORM=xcb "$@"
