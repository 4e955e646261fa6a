#include "input.h"
#include "session.h"
#include "viewer_helpers.h"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Named as it was invoked. */
static void print_usage(FILE* stream, const char* program)
{
    fprintf(stream,
        "usage: %s --host H --port P --frame-socket S --cert-sha256 HEX [--input-socket S] "
        "[--user U --password-stdin --domain D] [--width W --height H]\n"
        "The remote-desktop viewer of Zarvo Client, started by the client.\n"
        "\n"
        "Options:\n"
        "  --host H               the remote computer's name or address\n"
        "  --port P               its remote-desktop port\n"
        "  --frame-socket S       the Unix socket the pictures of the session are sent to\n"
        "  --cert-sha256 HEX      the SHA-256 of the certificate the remote computer must show\n"
        "  --input-socket S       the Unix socket keys and pointer moves come from; none: view only\n"
        "  --user U               the account to sign in with\n"
        "  --password-stdin       read the account's password from the first line of standard input\n"
        "  --domain D             the account's domain\n"
        "  --width W              the session's width in pixels\n"
        "  --height H             the session's height in pixels\n"
        "  --help                 show this help and exit\n"
        "  --version              show the version and exit\n",
        program);
}

static int usage(const char* program)
{
    print_usage(stderr, program);
    return 2;
}

/* The password's first line on standard input, without its line end. */
static void read_password(char* buffer, size_t size)
{
    if (!fgets(buffer, (int)size, stdin)) {
        buffer[0] = '\0';
        return;
    }
    buffer[strcspn(buffer, "\r\n")] = '\0';
}

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2)
        return usage(argv[0]);

    struct zrdp_options options;
    switch (zrdp_parse_options(argc, argv, &options)) {
    case ZRDP_OPTIONS_OK:
        break;
    case ZRDP_OPTIONS_PASSWORD_ON_COMMAND_LINE:
        fprintf(stderr,
            "[zarvo-viewer] --password is refused: pass the password on standard input with "
            "--password-stdin\n");
        return usage(argv[0]);
    case ZRDP_OPTIONS_PORT_OUT_OF_RANGE:
        fprintf(stderr, "[zarvo-viewer] --port must lie between 0 and 65535\n");
        return usage(argv[0]);
    case ZRDP_OPTIONS_MISSING_REQUIRED:
        return usage(argv[0]);
    case ZRDP_OPTIONS_UNKNOWN_ARGUMENT:
        fprintf(stderr, "[zarvo-viewer] unknown argument '%s'\n", options.unknown_argument);
        return usage(argv[0]);
    case ZRDP_OPTIONS_HELP:
        print_usage(stdout, argv[0]);
        return 0;
    case ZRDP_OPTIONS_VERSION:
        printf("zarvo_rdp_mac %s\n", ZARVO_VERSION);
        return 0;
    }

    struct zrdp_session* session = zrdp_session_create();
    if (!session) {
        fprintf(stderr, "[zarvo-viewer] session allocation failed\n");
        return 1;
    }

    struct zrdp_input_context input = { .session = session, .listen_descriptor = -1 };
    pthread_t input_thread;
    bool has_input_thread = false;
    if (options.input_socket) {
        input.listen_descriptor = zrdp_input_socket_listen(options.input_socket);
        if (input.listen_descriptor < 0) {
            fprintf(stderr, "[zarvo-viewer] input socket unavailable; the session will be view-only\n");
        } else {
            atomic_store(&input.running, 1);
            has_input_thread = pthread_create(&input_thread, NULL, input_thread_main, &input) == 0;
        }
    }

    struct zrdp_connect_params params;
    memset(&params, 0, sizeof params);
    snprintf(params.host, sizeof params.host, "%s", options.host);
    params.port = (uint16_t)options.port;
    snprintf(params.user, sizeof params.user, "%s", options.user);
    if (options.password_stdin)
        read_password(params.password, sizeof params.password);
    snprintf(params.domain, sizeof params.domain, "%s", options.domain);
    params.width = options.width > UINT32_MAX ? UINT32_MAX : (uint32_t)options.width;
    params.height = options.height > UINT32_MAX ? UINT32_MAX : (uint32_t)options.height;
    snprintf(params.frame_socket, sizeof params.frame_socket, "%s", options.frame_socket);
    /* Left empty when missing or malformed: connecting then fails with a clear text. */
    if (options.cert_sha256)
        zrdp_normalize_sha256(options.cert_sha256, params.cert_sha256);

    int connected = zrdp_session_connect(session, &params);
    memset(params.password, 0, sizeof params.password);
    if (connected != 0) {
        fprintf(stderr, "[zarvo-viewer] connect failed: %s\n", zrdp_session_last_error(session));
        atomic_store(&input.running, 0);
        if (input.listen_descriptor >= 0)
            close(input.listen_descriptor);
        zrdp_session_destroy(session);
        return 1;
    }
    fprintf(stderr, "[zarvo-viewer] connected to %s:%d\n", options.host_as_written, (int)options.port);

    if (!has_input_thread) {
        for (;;)
            sleep(3600);
    }
    pthread_join(input_thread, NULL);

    atomic_store(&input.running, 0);
    close(input.listen_descriptor);
    zrdp_input_socket_remove(options.input_socket);
    zrdp_session_disconnect(session);
    zrdp_session_destroy(session);
    return 0;
}
