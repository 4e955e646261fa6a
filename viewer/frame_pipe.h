/* The frame socket: length-prefixed messages, each a JSON header and optional raw bytes. */
#ifndef ZARVO_VIEWER_FRAME_PIPE_H
#define ZARVO_VIEWER_FRAME_PIPE_H

#include <stddef.h>
#include <stdint.h>

struct zrdp_frame_pipe;

enum zrdp_frame_pipe_status {
    ZRDP_FRAME_PIPE_OPEN,
    ZRDP_FRAME_PIPE_UNREACHABLE,
    ZRDP_FRAME_PIPE_FOREIGN_PEER,
};

/* Connects to the listener at `path`; the listener must run as this process's user. */
struct zrdp_frame_pipe* zrdp_frame_pipe_open(const char* path, enum zrdp_frame_pipe_status* status);
int zrdp_frame_pipe_send(
    struct zrdp_frame_pipe* pipe, const char* json, size_t json_length, const uint8_t* payload, size_t payload_length);
/* A message without payload that hands the reader a descriptor: it arrives with the message's first bytes. */
int zrdp_frame_pipe_send_descriptor(struct zrdp_frame_pipe* pipe, const char* json, size_t json_length, int descriptor);
void zrdp_frame_pipe_close(struct zrdp_frame_pipe* pipe);

#endif
