/* The input socket: one client of this user writes mouse and keyboard lines. */
#ifndef ZARVO_VIEWER_INPUT_H
#define ZARVO_VIEWER_INPUT_H

#include <stdatomic.h>

struct zrdp_session;

struct zrdp_input_context
{
    struct zrdp_session* session;
    int listen_descriptor;
    atomic_int running;
};

/* Listens on `path` in a folder of this user that only the user may enter; -1 on failure. */
int zrdp_input_socket_listen(const char* path);
/* Removes `path` when it is a socket; any other file is left alone. */
void zrdp_input_socket_remove(const char* path);
void* input_thread_main(void* context);

#endif
