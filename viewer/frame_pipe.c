#include "frame_pipe.h"
#include "viewer_helpers.h"

#include <errno.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

struct zrdp_frame_pipe
{
    int descriptor;
    pthread_mutex_t lock;
};

struct zrdp_frame_pipe* zrdp_frame_pipe_open(const char* path, enum zrdp_frame_pipe_status* status)
{
    *status = ZRDP_FRAME_PIPE_UNREACHABLE;
    /* A cut path would name another socket. */
    if (!path || !*path || strlen(path) > ZRDP_SOCKET_PATH_MAX)
        return NULL;
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return NULL;
    struct sockaddr_un address = { .sun_family = AF_UNIX };
    memcpy(address.sun_path, path, strlen(path));
    if (connect(descriptor, (struct sockaddr*)&address, sizeof address) != 0) {
        close(descriptor);
        return NULL;
    }
    struct ucred peer;
    socklen_t peer_size = sizeof peer;
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0 || peer.uid != getuid()) {
        *status = ZRDP_FRAME_PIPE_FOREIGN_PEER;
        close(descriptor);
        return NULL;
    }
    struct zrdp_frame_pipe* pipe = calloc(1, sizeof *pipe);
    if (!pipe) {
        close(descriptor);
        return NULL;
    }
    pipe->descriptor = descriptor;
    pthread_mutex_init(&pipe->lock, NULL);
    *status = ZRDP_FRAME_PIPE_OPEN;
    return pipe;
}

/* All of the parts in as few calls as the socket takes; `parts` is used up on the way. A descriptor, when given,
   goes with the first call. */
static bool write_all(int descriptor, struct iovec* parts, size_t count, int passed)
{
    union {
        struct cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(int))];
    } control;
    while (count > 0) {
        struct msghdr message = { .msg_iov = parts, .msg_iovlen = count };
        if (passed >= 0) {
            memset(&control, 0, sizeof control);
            message.msg_control = control.bytes;
            message.msg_controllen = sizeof control.bytes;
            struct cmsghdr* rights = CMSG_FIRSTHDR(&message);
            rights->cmsg_level = SOL_SOCKET;
            rights->cmsg_type = SCM_RIGHTS;
            rights->cmsg_len = CMSG_LEN(sizeof(int));
            memcpy(CMSG_DATA(rights), &passed, sizeof passed);
        }
        ssize_t written = sendmsg(descriptor, &message, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        passed = -1;
        size_t left = (size_t)written;
        while (count > 0 && left >= parts->iov_len) {
            left -= parts->iov_len;
            parts++;
            count--;
        }
        if (count > 0) {
            parts->iov_base = (uint8_t*)parts->iov_base + left;
            parts->iov_len -= left;
        }
    }
    return true;
}

/* The 8-byte prefix of a message; false when its length does not fit the field. */
static bool make_prefix(uint8_t prefix[8], size_t json_length, size_t payload_length)
{
    if (json_length > UINT32_MAX - 4 || payload_length > UINT32_MAX - 4 - json_length)
        return false;
    zrdp_put_le32(prefix, (uint32_t)(json_length + payload_length + 4));
    zrdp_put_le32(prefix + 4, (uint32_t)json_length);
    return true;
}

static int send_parts(struct zrdp_frame_pipe* pipe, const char* json, size_t json_length, const uint8_t* payload,
    size_t payload_length, int passed)
{
    if (!pipe)
        return -1;
    uint8_t prefix[8];
    if (!make_prefix(prefix, json_length, payload ? payload_length : 0))
        return -1;
    struct iovec parts[3] = {
        { .iov_base = prefix, .iov_len = sizeof prefix },
        { .iov_base = (void*)json, .iov_len = json_length },
        { .iov_base = (void*)payload, .iov_len = payload ? payload_length : 0 },
    };
    pthread_mutex_lock(&pipe->lock);
    const bool sent = pipe->descriptor >= 0 && write_all(pipe->descriptor, parts, payload ? 3 : 2, passed);
    pthread_mutex_unlock(&pipe->lock);
    return sent ? 0 : -1;
}

int zrdp_frame_pipe_send(
    struct zrdp_frame_pipe* pipe, const char* json, size_t json_length, const uint8_t* payload, size_t payload_length)
{
    return send_parts(pipe, json, json_length, payload, payload_length, -1);
}

int zrdp_frame_pipe_send_descriptor(struct zrdp_frame_pipe* pipe, const char* json, size_t json_length, int descriptor)
{
    return descriptor < 0 ? -1 : send_parts(pipe, json, json_length, NULL, 0, descriptor);
}

void zrdp_frame_pipe_close(struct zrdp_frame_pipe* pipe)
{
    if (!pipe)
        return;
    pthread_mutex_lock(&pipe->lock);
    if (pipe->descriptor >= 0) {
        close(pipe->descriptor);
        pipe->descriptor = -1;
    }
    pthread_mutex_unlock(&pipe->lock);
    pthread_mutex_destroy(&pipe->lock);
    free(pipe);
}
