#include "input.h"

#include "session.h"
#include "viewer_helpers.h"

#include <errno.h>
#include <libgen.h>
#include <limits.h>
#include <stdbool.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static bool folder_is_private(const char* path)
{
    char copy[PATH_MAX];
    if (strlen(path) >= sizeof copy)
        return false;
    strcpy(copy, path);
    struct stat folder;
    return lstat(dirname(copy), &folder) == 0 && S_ISDIR(folder.st_mode) && folder.st_uid == getuid()
        && (folder.st_mode & 0777) == 0700;
}

void zrdp_input_socket_remove(const char* path)
{
    struct stat file;
    if (lstat(path, &file) == 0 && S_ISSOCK(file.st_mode))
        unlink(path);
}

int zrdp_input_socket_listen(const char* path)
{
    /* A cut path would bind somewhere else than asked. */
    if (!path || !*path || strlen(path) > ZRDP_SOCKET_PATH_MAX || !folder_is_private(path))
        return -1;
    struct stat existing;
    if (lstat(path, &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode))
            return -1;
        unlink(path);
    }
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    struct sockaddr_un address = { .sun_family = AF_UNIX };
    memcpy(address.sun_path, path, strlen(path));
    mode_t previous = umask(077);
    int bound = bind(descriptor, (struct sockaddr*)&address, sizeof address);
    umask(previous);
    if (bound != 0 || listen(descriptor, 1) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

static void handle_line(void* context, const char* line)
{
    struct zrdp_session* session = context;
    struct zrdp_input_event event = zrdp_parse_input_line(line);
    if (event.kind == ZRDP_INPUT_MOUSE)
        zrdp_session_send_mouse(session, event.flags, event.x, event.y);
    else if (event.kind == ZRDP_INPUT_KEYBOARD)
        zrdp_session_send_key(session, event.flags, event.scancode);
}

/* Only a process of this user may drive the session. */
static int accept_own_user(int listen_descriptor)
{
    for (;;) {
        int client = accept4(listen_descriptor, NULL, NULL, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return -1;
        }
        struct ucred peer;
        socklen_t size = sizeof peer;
        if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid())
            return client;
        close(client);
    }
}

void* input_thread_main(void* argument)
{
    struct zrdp_input_context* context = argument;
    int client = accept_own_user(context->listen_descriptor);
    if (client < 0)
        return NULL;
    if (atomic_load(&context->running) == 0) {
        close(client);
        return NULL;
    }
    struct zrdp_line_reader reader = { .length = 0 };
    char chunk[4096];
    for (;;) {
        ssize_t got = read(client, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        zrdp_line_reader_feed(&reader, chunk, (size_t)got, handle_line, context->session);
        if (atomic_load(&context->running) == 0)
            break;
    }
    close(client);
    return NULL;
}
