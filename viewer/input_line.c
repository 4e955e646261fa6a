#include "viewer_helpers.h"

#include <string.h>

void zrdp_line_reader_feed(
    struct zrdp_line_reader* reader, const char* data, size_t size, zrdp_line_handler handler, void* context)
{
    for (size_t i = 0; i < size; i++) {
        char byte = data[i];
        if (byte == '\n') {
            if (!reader->skipping && reader->length > 0) {
                reader->line[reader->length] = '\0';
                handler(context, reader->line);
            }
            reader->length = 0;
            reader->skipping = false;
        } else if (reader->skipping) {
            continue;
        } else if (reader->length < ZRDP_INPUT_LINE_MAX) {
            reader->line[reader->length++] = byte;
        } else {
            /* The tail of an over-long line is no line of its own. */
            reader->length = 0;
            reader->skipping = true;
        }
    }
}

/* The value after `key`, when the key is present and its value lies within [0, max]. */
static bool read_field(const char* line, const char* key, long long max, long long* value)
{
    const char* at = strstr(line, key);
    if (!at)
        return false;
    *value = zrdp_parse_decimal(at + strlen(key));
    return *value >= 0 && *value <= max;
}

struct zrdp_input_event zrdp_parse_input_line(const char* line)
{
    struct zrdp_input_event event = { .kind = ZRDP_INPUT_NONE };
    long long flags, first, second;
    if (strstr(line, "\"type\":\"mouse\"")) {
        if (read_field(line, "\"flags\":", UINT16_MAX, &flags) && read_field(line, "\"x\":", UINT16_MAX, &first)
            && read_field(line, "\"y\":", UINT16_MAX, &second)) {
            event.kind = ZRDP_INPUT_MOUSE;
            event.flags = (uint16_t)flags;
            event.x = (uint16_t)first;
            event.y = (uint16_t)second;
        }
    } else if (strstr(line, "\"type\":\"keyboard\"")) {
        if (read_field(line, "\"flags\":", UINT16_MAX, &flags)
            && read_field(line, "\"scancode\":", UINT8_MAX, &first)) {
            event.kind = ZRDP_INPUT_KEYBOARD;
            event.flags = (uint16_t)flags;
            event.scancode = (uint8_t)first;
        }
    }
    return event;
}
