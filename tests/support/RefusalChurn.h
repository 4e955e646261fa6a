#pragma once

namespace zarvo::test {

// python3 (which no one signed) as a program that forks a client per try: children that each connect to the
// socket, read what they are sent to its end and exit, 4 at a time, until that many were started or the seconds
// passed. Prints how many children were answered and closed. Arguments: <socket> <children> <seconds>.
inline const char* const refusalChurn = R"(import os, socket, sys, time
path, limit, end = sys.argv[1], int(sys.argv[2]), time.monotonic() + float(sys.argv[3])
def child():
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect(path)
        while s.recv(4096):
            pass
    except OSError:
        os._exit(1)
    os._exit(0)
started = answered = running = 0
while started < limit and time.monotonic() < end:
    if running == 4:
        answered += os.wait()[1] == 0
        running -= 1
    if os.fork() == 0:
        child()
    started += 1
    running += 1
while running:
    answered += os.wait()[1] == 0
    running -= 1
print(answered, flush=True)
)";

} // namespace zarvo::test
