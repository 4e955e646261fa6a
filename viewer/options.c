#include "viewer_helpers.h"

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

long long zrdp_parse_decimal(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' || *text == '\r')
        text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        int digit = *text - '0';
        if (value > (LLONG_MAX - digit) / 10)
            return negative ? LLONG_MIN : LLONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

bool zrdp_normalize_sha256(const char* text, char out[65])
{
    size_t digits = 0;
    for (const char* at = text; *at; at++) {
        if (*at == ':' && digits > 0 && digits % 2 == 0 && at[1] != ':' && at[1] != '\0')
            continue;
        if (!isxdigit((unsigned char)*at) || digits == 64)
            return false;
        out[digits++] = (char)tolower((unsigned char)*at);
    }
    out[digits] = '\0';
    return digits == 64;
}

static void copy_cut(char* buffer, size_t size, const char* text)
{
    snprintf(buffer, size, "%s", text);
}

static bool takes_value(const char* option)
{
    static const char* const names[] = { "--host", "--port", "--user", "--domain", "--width", "--height",
        "--frame-socket", "--input-socket", "--cert-sha256" };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
        if (strcmp(option, names[i]) == 0)
            return true;
    }
    return false;
}

enum zrdp_options_result zrdp_parse_options(int argc, char** argv, struct zrdp_options* options)
{
    memset(options, 0, sizeof *options);
    bool has_frame_socket = false;
    bool password_given = false;
    for (int i = 1; i < argc; i++) {
        const char* option = argv[i];
        if (strcmp(option, "--help") == 0 || strcmp(option, "-h") == 0)
            return ZRDP_OPTIONS_HELP;
        if (strcmp(option, "--version") == 0)
            return ZRDP_OPTIONS_VERSION;
        if (strcmp(option, "--password-stdin") == 0) {
            options->password_stdin = true;
            continue;
        }
        if (strcmp(option, "--password") == 0) {
            password_given = true;
            /* The password itself is skipped, never reported as an unknown argument. */
            if (i + 1 < argc && argv[i + 1][0] != '-')
                i++;
            continue;
        }
        if (!takes_value(option)) {
            if (!options->unknown_argument)
                options->unknown_argument = option;
            continue;
        }
        if (i + 1 >= argc)
            continue;
        const char* value = argv[++i];
        if (strcmp(option, "--host") == 0) {
            copy_cut(options->host, sizeof options->host, value);
            options->host_as_written = value;
        } else if (strcmp(option, "--port") == 0) {
            options->port = zrdp_parse_decimal(value);
        } else if (strcmp(option, "--user") == 0) {
            copy_cut(options->user, sizeof options->user, value);
        } else if (strcmp(option, "--domain") == 0) {
            copy_cut(options->domain, sizeof options->domain, value);
        } else if (strcmp(option, "--width") == 0) {
            long long width = zrdp_parse_decimal(value);
            options->width = width > 0 ? width : 0;
        } else if (strcmp(option, "--height") == 0) {
            long long height = zrdp_parse_decimal(value);
            options->height = height > 0 ? height : 0;
        } else if (strcmp(option, "--frame-socket") == 0) {
            copy_cut(options->frame_socket, sizeof options->frame_socket, value);
            has_frame_socket = true;
        } else if (strcmp(option, "--input-socket") == 0) {
            options->input_socket = value;
        } else {
            options->cert_sha256 = value;
        }
    }
    if (password_given)
        return ZRDP_OPTIONS_PASSWORD_ON_COMMAND_LINE;
    if (options->unknown_argument)
        return ZRDP_OPTIONS_UNKNOWN_ARGUMENT;
    if (!options->host_as_written || !has_frame_socket)
        return ZRDP_OPTIONS_MISSING_REQUIRED;
    if (options->port < 0 || options->port > UINT16_MAX)
        return ZRDP_OPTIONS_PORT_OUT_OF_RANGE;
    return ZRDP_OPTIONS_OK;
}
