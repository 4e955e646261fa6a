/* One FreeRDP client connection that streams its screen and pointer to the frame socket. */
#ifndef ZARVO_VIEWER_SESSION_H
#define ZARVO_VIEWER_SESSION_H

#include <stdint.h>

struct zrdp_session;

struct zrdp_connect_params
{
    char host[256];
    uint16_t port;
    char user[128];
    char password[256];
    char domain[128];
    uint32_t width;
    uint32_t height;
    char frame_socket[256];
    /* The only server certificate accepted: its SHA-256 fingerprint as 64 hex digits. */
    char cert_sha256[65];
};

struct zrdp_session* zrdp_session_create(void);
/* 0 connected; -1 failed before the worker ran, or invalid arguments; 1 the connection attempt failed. */
int zrdp_session_connect(struct zrdp_session* session, const struct zrdp_connect_params* params);
void zrdp_session_send_mouse(struct zrdp_session* session, uint16_t flags, uint16_t x, uint16_t y);
void zrdp_session_send_key(struct zrdp_session* session, uint16_t flags, uint8_t scancode);
const char* zrdp_session_last_error(struct zrdp_session* session);
void zrdp_session_disconnect(struct zrdp_session* session);
void zrdp_session_destroy(struct zrdp_session* session);

#endif
