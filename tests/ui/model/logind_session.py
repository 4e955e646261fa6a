"""Starts python3-dbusmock's logind on the private session bus, serves it as the system bus too, runs the command."""
import os
import subprocess
import sys
import time

import dbus

SERVICE = 'org.freedesktop.login1'
START_LIMIT_S = 60
# Far beyond one test run; only a hung test gets there.
RUN_LIMIT_S = 300


def main():
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=os.environ['DBUS_SESSION_BUS_ADDRESS'])
    mock = subprocess.Popen(['/usr/bin/python3', '-m', 'dbusmock', '--system', '--template', 'logind'],
                            env=env, stdout=subprocess.DEVNULL)
    try:
        bus = dbus.SessionBus()
        deadline = time.monotonic() + START_LIMIT_S
        while not bus.name_has_owner(SERVICE):
            if mock.poll() is not None or time.monotonic() > deadline:
                print('mock logind did not start', file=sys.stderr)
                return 2
            time.sleep(0.02)
        try:
            return subprocess.call(sys.argv[1:], env=env, timeout=RUN_LIMIT_S)
        except subprocess.TimeoutExpired:
            print('test command ran longer than %d s and was stopped' % RUN_LIMIT_S, file=sys.stderr)
            return 124
    finally:
        mock.terminate()
        try:
            mock.wait(timeout=5)
        except subprocess.TimeoutExpired:
            mock.kill()
            mock.wait()


if __name__ == '__main__':
    sys.exit(main())
