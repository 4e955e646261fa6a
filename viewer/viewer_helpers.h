/* Pure helpers of the viewer: no sockets, no FreeRDP, so tests can call them directly. */
#ifndef ZARVO_VIEWER_HELPERS_H
#define ZARVO_VIEWER_HELPERS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Clips (x, y, w, h) to a desktop of width × height; false when nothing of it is left. */
bool zrdp_clip_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t width, int32_t height);

/* `value` as 4 little-endian bytes: the frame socket's counts and a painted rect's fields. */
void zrdp_put_le32(uint8_t* out, uint32_t value);

/* The longest Unix socket path the viewer takes: sun_path less its terminating zero on every platform. */
enum { ZRDP_SOCKET_PATH_MAX = 103 };

enum { ZRDP_INPUT_LINE_MAX = 1023 };

/* Assembles newline-separated lines across reads. An over-long line is skipped up to its line feed. */
struct zrdp_line_reader
{
    char line[ZRDP_INPUT_LINE_MAX + 1];
    size_t length;
    bool skipping;
};

typedef void (*zrdp_line_handler)(void* context, const char* line);

/* Feeds `size` bytes; calls `handler` with each complete, non-empty, zero-terminated line. */
void zrdp_line_reader_feed(
    struct zrdp_line_reader* reader, const char* data, size_t size, zrdp_line_handler handler, void* context);

enum zrdp_input_kind {
    ZRDP_INPUT_NONE,
    ZRDP_INPUT_MOUSE,
    ZRDP_INPUT_KEYBOARD,
};

struct zrdp_input_event
{
    enum zrdp_input_kind kind;
    uint16_t flags;
    uint16_t x;
    uint16_t y;
    uint8_t scancode;
};

/* Reads one input line; ZRDP_INPUT_NONE when it is not a complete mouse or keyboard event whose values fit. */
struct zrdp_input_event zrdp_parse_input_line(const char* line);

/* The command line, as the program reads it. Texts are cut at their buffers' limits. */
struct zrdp_options
{
    char host[256];
    const char* host_as_written;
    long long port;
    char user[128];
    char domain[128];
    long long width;
    long long height;
    char frame_socket[256];
    const char* input_socket;
    const char* cert_sha256;
    bool password_stdin;
    const char* unknown_argument; /* the first argument the viewer does not take */
};

enum zrdp_options_result {
    ZRDP_OPTIONS_OK,
    ZRDP_OPTIONS_MISSING_REQUIRED,
    ZRDP_OPTIONS_PASSWORD_ON_COMMAND_LINE,
    ZRDP_OPTIONS_PORT_OUT_OF_RANGE,
    ZRDP_OPTIONS_UNKNOWN_ARGUMENT,
    ZRDP_OPTIONS_HELP,
    ZRDP_OPTIONS_VERSION,
};

enum zrdp_options_result zrdp_parse_options(int argc, char** argv, struct zrdp_options* options);

/* A leading decimal integer after optional blanks and an optional sign; no digits reads 0. Values beyond
   the range of long long are clamped to it. */
long long zrdp_parse_decimal(const char* text);

/* Writes the SHA-256 fingerprint `text` (hex digits, colons allowed between them, any case) as 64 lower-case
   hex digits into `out`; false when it is not one. */
bool zrdp_normalize_sha256(const char* text, char out[65]);

#ifdef __cplusplus
}
#endif

#endif
