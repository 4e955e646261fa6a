#pragma once

namespace zarvo::test {

// python3 (which no one signed) as a program that forks a client per try: children that each connect to the
// socket, read what they are sent to its end and exit, 4 at a time, until that many were started or the seconds
// passed; given a least count too, also once its input has closed and at least that many were started, so a test
// ends the churn when it has checked what it runs beside. Prints how many children were answered and closed.
// Arguments: <socket> <children> <seconds> [<least>].
inline const char* const refusalChurn = R"(import os, select, socket, sys, time
path, limit, end = sys.argv[1], int(sys.argv[2]), time.monotonic() + float(sys.argv[3])
least = int(sys.argv[4]) if len(sys.argv) > 4 else limit
def child():
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect(path)
        while s.recv(4096):
            pass
    except OSError:
        os._exit(1)
    os._exit(0)
def input_closed():
    return bool(select.select([0], [], [], 0)[0]) and not os.read(0, 4096)
started = answered = running = 0
closed = False
while started < limit and time.monotonic() < end and not (closed and started >= least):
    if running == 4:
        answered += os.wait()[1] == 0
        running -= 1
    if os.fork() == 0:
        child()
    started += 1
    running += 1
    closed = closed or (started >= least and input_closed())
while running:
    answered += os.wait()[1] == 0
    running -= 1
print(answered, flush=True)
)";

} // namespace zarvo::test
