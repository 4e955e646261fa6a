/* The plain Unix-socket server the admitting server is measured against: one poll loop that echoes each
   4-byte-length frame it receives and closes a connection when the peer does. Prints "ready" once listening. */
#define _GNU_SOURCE
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

/* A single thread polls the listener and the connected clients, reads whatever has arrived into a
   client's own buffer and sends back the complete frames, header included. A slot in the static
   table is free when its fd is -1, which links dropping, polling and accepting. Bytes of an
   unfinished frame stay in the buffer until a later read completes it. */
enum { MAX_CLIENTS = 64, BUFFER_SIZE = 64 * 1024 };

struct client
{
    int fd;
    size_t used;
    unsigned char buffer[BUFFER_SIZE];
};

static struct client clients[MAX_CLIENTS];

static void drop(int index)
{
    close(clients[index].fd);
    clients[index].fd = -1;
}

/* Reads what came and echoes every whole frame in it. */
static void serve(int index)
{
    struct client* c = &clients[index];
    ssize_t count = recv(c->fd, c->buffer + c->used, sizeof c->buffer - c->used, MSG_DONTWAIT);
    /* Zero means the peer closed and a negative count means an error; both free the slot. */
    if (count <= 0) {
        drop(index);
        return;
    }
    c->used += (size_t)count;
    while (c->used >= 4) {
        /* The header is big-endian and excludes itself: bytes 0, 0, 1, 0 give 256, so the frame
           takes 260 bytes. */
        size_t length
            = (size_t)c->buffer[0] << 24 | (size_t)c->buffer[1] << 16 | (size_t)c->buffer[2] << 8 | c->buffer[3];
        /* A frame must fit the buffer whole, so the largest payload is 65532 bytes. This also
           guarantees that an unfinished frame leaves room for the next recv. */
        if (length + 4 > sizeof c->buffer) {
            drop(index);
            return;
        }
        if (c->used < length + 4)
            return;
        if (send(c->fd, c->buffer, length + 4, MSG_NOSIGNAL) != (ssize_t)(length + 4)) {
            drop(index);
            return;
        }
        /* Moves the following bytes to the front, since parsing starts at buffer[0]; the ranges
           may overlap. */
        memmove(c->buffer, c->buffer + length + 4, c->used - length - 4);
        c->used -= length + 4;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = { .sun_family = AF_UNIX };
    snprintf(address.sun_path, sizeof address.sun_path, "%s", argv[1]);
    unlink(argv[1]);
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 128) != 0)
        return 1;
    /* Static storage starts as 0, which is a valid descriptor, so free slots need marking. */
    for (int index = 0; index < MAX_CLIENTS; ++index)
        clients[index].fd = -1;
    printf("ready\n");
    fflush(stdout);
    struct pollfd polled[MAX_CLIENTS + 1];
    /* Maps poll entries to slots, as free ones are skipped: with slots 0 and 2 in use, owner[1] is
       0 and owner[2] is 2. */
    int owner[MAX_CLIENTS + 1];
    for (;;) {
        int count = 0;
        polled[count++] = (struct pollfd) { .fd = listener, .events = POLLIN };
        for (int index = 0; index < MAX_CLIENTS; ++index) {
            if (clients[index].fd >= 0) {
                owner[count] = index;
                polled[count++] = (struct pollfd) { .fd = clients[index].fd, .events = POLLIN };
            }
        }
        if (poll(polled, (nfds_t)count, -1) < 0)
            continue;
        for (int entry = 1; entry < count; ++entry) {
            if (polled[entry].revents)
                serve(owner[entry]);
        }
        /* Accepting last lets a newcomer take a slot freed in this pass. */
        if (polled[0].revents & POLLIN) {
            int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
            int index = 0;
            while (fd >= 0 && index < MAX_CLIENTS && clients[index].fd >= 0)
                ++index;
            if (fd >= 0 && index == MAX_CLIENTS)
                close(fd);
            else if (fd >= 0) {
                clients[index].fd = fd;
                /* Dropping a client leaves its old count behind. */
                clients[index].used = 0;
            }
        }
    }
}
