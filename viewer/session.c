#include "session.h"

#include "frame_pipe.h"
#include "shared_screen.h"
#include "viewer_helpers.h"

#include <freerdp/client.h>
#include <freerdp/codec/color.h>
#include <freerdp/codec/rfx.h>
#include <freerdp/error.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/graphics.h>
#include <freerdp/settings.h>
#include <freerdp/utils/signal.h>
#include <winpr/synch.h>
#include <winpr/thread.h>
#include <winpr/winsock.h>

#include <stdarg.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct zrdp_session
{
    rdpContext* context;
    HANDLE worker;
    HANDLE done_event;
    atomic_int connect_result;
    struct zrdp_frame_pipe* pipe;
    /* The drawing layer's buffer, used on the worker only. */
    struct zrdp_shared_screen screen;
    CRITICAL_SECTION error_lock;
    char last_error[256];
    bool leaked;
    char cert_sha256[65];
    /* Set by the certificate check on the worker; read after the connection attempt ended. */
    char cert_error[256];
};

typedef struct
{
    rdpClientContext common;
    struct zrdp_session* session;
} zrdp_context;

typedef struct
{
    rdpPointer pointer;
    uint8_t* rgba;
} zrdp_pointer;

static void zrdp_set_error(struct zrdp_session* session, const char* format, ...)
{
    if (!session)
        return;
    EnterCriticalSection(&session->error_lock);
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(session->last_error, sizeof session->last_error, format, arguments);
    va_end(arguments);
    LeaveCriticalSection(&session->error_lock);
}

static struct zrdp_session* session_of(rdpContext* context)
{
    return context ? ((zrdp_context*)context)->session : NULL;
}

/* After a failed message: no more frames in this session; the RDP connection goes on. */
static void close_pipe(struct zrdp_session* session)
{
    zrdp_frame_pipe_close(session->pipe);
    session->pipe = NULL;
}

static void send_message(struct zrdp_session* session, const char* json, const uint8_t* payload, size_t payload_length)
{
    if (session->pipe && zrdp_frame_pipe_send(session->pipe, json, strlen(json), payload, payload_length) != 0)
        close_pipe(session);
}

/* Hands the reader the screen's memory file; the screen it starts is black until the first paint. */
static void send_screen(struct zrdp_session* session)
{
    if (!session->pipe)
        return;
    char json[96];
    snprintf(json, sizeof json, "{\"type\":\"shared_screen\",\"w\":%u,\"h\":%u}", session->screen.width,
        session->screen.height);
    if (zrdp_frame_pipe_send_descriptor(session->pipe, json, strlen(json), session->screen.descriptor) != 0)
        close_pipe(session);
}

/* FreeRDP frees the drawing layer's buffer through this; the session unmaps the screen itself. */
static void keep_shared_buffer(void* buffer)
{
    (void)buffer;
}

/* More rectangles than this in one paint go as their bounding box. */
enum { MOST_PAINTED_RECTS = 256 };

struct painted_rects
{
    uint8_t bytes[MOST_PAINTED_RECTS * 16];
    size_t count;
};

static void add_rect(struct painted_rects* rects, const rdpGdi* gdi, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (rects->count == MOST_PAINTED_RECTS || !zrdp_clip_rect(&x, &y, &w, &h, gdi->width, gdi->height))
        return;
    uint8_t* out = rects->bytes + rects->count * 16;
    zrdp_put_le32(out, (uint32_t)x);
    zrdp_put_le32(out + 4, (uint32_t)y);
    zrdp_put_le32(out + 8, (uint32_t)w);
    zrdp_put_le32(out + 12, (uint32_t)h);
    rects->count++;
}

static BOOL zrdp_begin_paint(rdpContext* context)
{
    rdpGdi* gdi = context->gdi;
    struct zrdp_session* session = session_of(context);
    if (!gdi || !gdi->primary || !gdi->primary->hdc || !gdi->primary->hdc->hwnd || !session)
        return TRUE;
    zrdp_shared_screen_begin_paint(&session->screen);
    HGDI_WND hwnd = gdi->primary->hdc->hwnd;
    if (hwnd->invalid)
        hwnd->invalid->null = TRUE;
    /* Without this the list keeps every earlier paint's rectangles and each end of paint resends them all. */
    hwnd->ninvalid = 0;
    return TRUE;
}

/* The paint is over before the reader hears of it, so a copy it starts then is whole unless the next paint
   begins meanwhile, which the paint count tells it. */
static BOOL zrdp_end_paint(rdpContext* context)
{
    rdpGdi* gdi = context->gdi;
    struct zrdp_session* session = session_of(context);
    if (!gdi || !gdi->primary || !gdi->primary->hdc || !gdi->primary->hdc->hwnd || !session)
        return TRUE;
    zrdp_shared_screen_end_paint(&session->screen);
    HGDI_WND hwnd = gdi->primary->hdc->hwnd;
    if (!session->pipe || !hwnd->invalid || hwnd->invalid->null)
        return TRUE;
    struct painted_rects rects = { .count = 0 };
    if (hwnd->ninvalid > 0 && hwnd->ninvalid <= MOST_PAINTED_RECTS && hwnd->cinvalid) {
        for (INT32 i = 0; i < hwnd->ninvalid; i++) {
            const GDI_RGN* region = &hwnd->cinvalid[i];
            add_rect(&rects, gdi, region->x, region->y, region->w, region->h);
        }
    } else {
        add_rect(&rects, gdi, hwnd->invalid->x, hwnd->invalid->y, hwnd->invalid->w, hwnd->invalid->h);
    }
    if (rects.count > 0)
        send_message(session, "{\"type\":\"painted\"}", rects.bytes, rects.count * 16);
    return TRUE;
}

static BOOL zrdp_desktop_resize(rdpContext* context)
{
    UINT32 width = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth);
    UINT32 height = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight);
    struct zrdp_session* session = session_of(context);
    struct zrdp_shared_screen resized;
    if (!session || !zrdp_shared_screen_create(&resized, width, height))
        return FALSE;
    if (!gdi_resize_ex(
            context->gdi, width, height, width * 4, 0, zrdp_shared_screen_pixels(&resized), keep_shared_buffer)) {
        zrdp_shared_screen_destroy(&resized);
        return FALSE;
    }
    zrdp_shared_screen_destroy(&session->screen);
    session->screen = resized;
    send_screen(session);
    return TRUE;
}

static BOOL zrdp_pointer_new(rdpContext* context, rdpPointer* pointer)
{
    zrdp_pointer* own = (zrdp_pointer*)pointer;
    if (pointer->width == 0 || pointer->height == 0)
        return TRUE;
    size_t stride = (size_t)pointer->width * 4;
    own->rgba = malloc(stride * pointer->height);
    if (!own->rgba)
        return FALSE;
    const gdiPalette* palette = context->gdi ? &context->gdi->palette : NULL;
    if (!freerdp_image_copy_from_pointer_data(own->rgba, PIXEL_FORMAT_RGBA32, (UINT32)stride, 0, 0, pointer->width,
            pointer->height, pointer->xorMaskData, pointer->lengthXorMask, pointer->andMaskData, pointer->lengthAndMask,
            pointer->xorBpp, palette)) {
        free(own->rgba);
        own->rgba = NULL;
        return FALSE;
    }
    return TRUE;
}

static void zrdp_pointer_free(rdpContext* context, rdpPointer* pointer)
{
    (void)context;
    zrdp_pointer* own = (zrdp_pointer*)pointer;
    free(own->rgba);
    own->rgba = NULL;
}

static BOOL zrdp_pointer_set(rdpContext* context, const rdpPointer* pointer)
{
    struct zrdp_session* session = session_of(context);
    const zrdp_pointer* own = (const zrdp_pointer*)pointer;
    if (!session || !session->pipe || !own->rgba)
        return TRUE;
    char json[160];
    snprintf(json, sizeof json, "{\"type\":\"cursor\",\"w\":%u,\"h\":%u,\"xhot\":%u,\"yhot\":%u,\"format\":\"rgba32\"}",
        pointer->width, pointer->height, pointer->xPos, pointer->yPos);
    send_message(session, json, own->rgba, (size_t)pointer->width * pointer->height * 4);
    return TRUE;
}

static BOOL zrdp_pointer_set_null(rdpContext* context)
{
    struct zrdp_session* session = session_of(context);
    if (session)
        send_message(session, "{\"type\":\"cursor\",\"hidden\":true}", NULL, 0);
    return TRUE;
}

static BOOL zrdp_pointer_set_default(rdpContext* context)
{
    struct zrdp_session* session = session_of(context);
    if (session)
        send_message(session, "{\"type\":\"cursor\",\"default\":true}", NULL, 0);
    return TRUE;
}

static BOOL zrdp_pointer_set_position(rdpContext* context, UINT32 x, UINT32 y)
{
    struct zrdp_session* session = session_of(context);
    if (session) {
        char json[96];
        snprintf(json, sizeof json, "{\"type\":\"cursor_pos\",\"x\":%u,\"y\":%u}", x, y);
        send_message(session, json, NULL, 0);
    }
    return TRUE;
}

/* The server is accepted only with the certificate whose SHA-256 fingerprint the caller named. */
static DWORD accept_fingerprint(freerdp* instance, const char* fingerprint)
{
    struct zrdp_session* session = session_of(instance->context);
    if (!session)
        return 0;
    char offered[65];
    if (fingerprint && zrdp_normalize_sha256(fingerprint, offered) && strcmp(offered, session->cert_sha256) == 0)
        return 2; /* for this session only: nothing is stored */
    snprintf(session->cert_error, sizeof session->cert_error,
        "server certificate rejected: its SHA-256 fingerprint %.64s does not match --cert-sha256",
        fingerprint && zrdp_normalize_sha256(fingerprint, offered) ? offered : "(unknown)");
    return 0;
}

static DWORD zrdp_verify_certificate(freerdp* instance, const char* host, UINT16 port, const char* common_name,
    const char* subject, const char* issuer, const char* fingerprint, DWORD flags)
{
    (void)host, (void)port, (void)common_name, (void)subject, (void)issuer, (void)flags;
    return accept_fingerprint(instance, fingerprint);
}

static DWORD zrdp_verify_changed_certificate(freerdp* instance, const char* host, UINT16 port, const char* common_name,
    const char* subject, const char* issuer, const char* new_fingerprint, const char* old_subject,
    const char* old_issuer, const char* old_fingerprint, DWORD flags)
{
    (void)host, (void)port, (void)common_name, (void)subject, (void)issuer;
    (void)old_subject, (void)old_issuer, (void)old_fingerprint, (void)flags;
    return accept_fingerprint(instance, new_fingerprint);
}

static BOOL zrdp_pre_connect(freerdp* instance)
{
    rdpSettings* settings = instance->settings;
    return freerdp_settings_set_uint32(settings, FreeRDP_OsMajorType, 1)
        && freerdp_settings_set_uint32(settings, FreeRDP_OsMinorType, 3);
}

static BOOL zrdp_post_connect(freerdp* instance)
{
    rdpContext* context = instance->context;
    struct zrdp_session* session = session_of(context);
    const UINT32 width = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth);
    const UINT32 height = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight);
    if (!session || !zrdp_shared_screen_create(&session->screen, width, height)) {
        zrdp_set_error(session, "no shared memory for a %ux%u screen", width, height);
        return FALSE;
    }
    /* FreeRDP draws straight into the memory the reader maps, in the byte order it reads. */
    if (!gdi_init_ex(instance, PIXEL_FORMAT_RGBX32, width * 4, zrdp_shared_screen_pixels(&session->screen),
            keep_shared_buffer)) {
        zrdp_shared_screen_destroy(&session->screen);
        return FALSE;
    }
    /* RemoteFX tiles decoded straight into that format (FreeRDP has a vector path for it) are copied, not
       converted, into the drawing layer. */
    if (context->codecs && context->codecs->rfx)
        rfx_context_set_pixel_format(context->codecs->rfx, PIXEL_FORMAT_RGBX32);
    context->update->BeginPaint = zrdp_begin_paint;
    context->update->EndPaint = zrdp_end_paint;
    context->update->DesktopResize = zrdp_desktop_resize;

    rdpPointer pointer = { 0 };
    pointer.size = sizeof(zrdp_pointer);
    pointer.New = zrdp_pointer_new;
    pointer.Free = zrdp_pointer_free;
    pointer.Set = zrdp_pointer_set;
    pointer.SetNull = zrdp_pointer_set_null;
    pointer.SetDefault = zrdp_pointer_set_default;
    pointer.SetPosition = zrdp_pointer_set_position;
    graphics_register_pointer(context->graphics, &pointer);

    send_screen(session);
    return TRUE;
}

static void zrdp_post_disconnect(freerdp* instance)
{
    if (!instance || !instance->context)
        return;
    gdi_free(instance);
    struct zrdp_session* session = session_of(instance->context);
    if (session)
        zrdp_shared_screen_destroy(&session->screen);
}

static int zrdp_logon_error_info(freerdp* instance, UINT32 data, UINT32 type)
{
    const char* data_text = freerdp_get_logon_error_info_data(data);
    const char* type_text = freerdp_get_logon_error_info_type(type);
    zrdp_set_error(session_of(instance->context), "logon error: %s [%s]", data_text ? data_text : "?",
        type_text ? type_text : "?");
    return 1;
}

static BOOL zrdp_global_init(void)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return FALSE;
    return freerdp_handle_signals() == 0;
}

static void zrdp_global_uninit(void)
{
    WSACleanup();
}

static BOOL zrdp_client_new(freerdp* instance, rdpContext* context)
{
    if (!instance || !context)
        return FALSE;
    instance->PreConnect = zrdp_pre_connect;
    instance->PostConnect = zrdp_post_connect;
    instance->PostDisconnect = zrdp_post_disconnect;
    instance->LogonErrorInfo = zrdp_logon_error_info;
    instance->VerifyCertificateEx = zrdp_verify_certificate;
    instance->VerifyChangedCertificateEx = zrdp_verify_changed_certificate;
    return TRUE;
}

static void zrdp_client_free(freerdp* instance, rdpContext* context)
{
    (void)instance, (void)context;
}

static int zrdp_client_start(rdpContext* context)
{
    (void)context;
    return 0;
}

static int zrdp_client_stop(rdpContext* context)
{
    (void)context;
    return 0;
}

static DWORD WINAPI zrdp_client_thread_proc(LPVOID argument)
{
    freerdp* instance = argument;
    struct zrdp_session* session = session_of(instance->context);
    if (!freerdp_connect(instance)) {
        if (session->cert_error[0]) {
            zrdp_set_error(session, "%s", session->cert_error);
        } else {
            UINT32 code = freerdp_get_last_error(instance->context);
            const char* text = freerdp_get_last_error_string(code);
            zrdp_set_error(session, "connect failed: 0x%08lX (%s)", (unsigned long)code, text ? text : "?");
        }
        atomic_exchange(&session->connect_result, 1);
        SetEvent(session->done_event);
        return 0;
    }
    atomic_exchange(&session->connect_result, 0);
    SetEvent(session->done_event);

    while (!freerdp_shall_disconnect(instance)) {
        HANDLE handles[64];
        DWORD count = freerdp_get_event_handles(instance->context, handles, ARRAYSIZE(handles));
        if (count == 0)
            break;
        if (WaitForMultipleObjects(count, handles, FALSE, 100) == WAIT_FAILED)
            break;
        if (!freerdp_check_event_handles(instance->context))
            break;
    }
    freerdp_disconnect(instance);
    return 0;
}

struct zrdp_session* zrdp_session_create(void)
{
    struct zrdp_session* session = calloc(1, sizeof *session);
    if (!session)
        return NULL;
    session->done_event = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (!session->done_event) {
        free(session);
        return NULL;
    }
    session->screen.descriptor = -1;
    InitializeCriticalSection(&session->error_lock);
    return session;
}

static bool apply_settings(rdpSettings* settings, const struct zrdp_connect_params* params)
{
    /* RDP's own security has no server certificate to check: only TLS-based security is offered. */
    return freerdp_settings_set_string(settings, FreeRDP_ServerHostname, params->host)
        && freerdp_settings_set_uint32(settings, FreeRDP_ServerPort, params->port ? params->port : 3389)
        && freerdp_settings_set_string(settings, FreeRDP_Username, params->user)
        && freerdp_settings_set_string(settings, FreeRDP_Password, params->password)
        && freerdp_settings_set_uint32(settings, FreeRDP_DesktopWidth, params->width ? params->width : 1024)
        && freerdp_settings_set_uint32(settings, FreeRDP_DesktopHeight, params->height ? params->height : 768)
        && freerdp_settings_set_bool(settings, FreeRDP_RdpSecurity, FALSE)
        && freerdp_settings_set_bool(settings, FreeRDP_RemoteFxCodec, TRUE)
        && freerdp_settings_set_bool(settings, FreeRDP_NSCodec, TRUE)
        && freerdp_settings_set_uint32(settings, FreeRDP_ColorDepth, 32)
        && freerdp_settings_set_bool(settings, FreeRDP_GrabMouse, TRUE)
        && (params->domain[0] == '\0' || freerdp_settings_set_string(settings, FreeRDP_Domain, params->domain));
}

int zrdp_session_connect(struct zrdp_session* session, const struct zrdp_connect_params* params)
{
    if (!session || !params)
        return -1;
    if (session->context) {
        zrdp_set_error(session, "session already connected");
        return -1;
    }
    if (!zrdp_normalize_sha256(params->cert_sha256, session->cert_sha256)) {
        zrdp_set_error(session, "no valid server certificate fingerprint given (--cert-sha256 HEX)");
        return -1;
    }
    session->cert_error[0] = '\0';

    RDP_CLIENT_ENTRY_POINTS entry_points = {
        .Size = sizeof entry_points,
        .Version = RDP_CLIENT_INTERFACE_VERSION,
        .GlobalInit = zrdp_global_init,
        .GlobalUninit = zrdp_global_uninit,
        .ContextSize = sizeof(zrdp_context),
        .ClientNew = zrdp_client_new,
        .ClientFree = zrdp_client_free,
        .ClientStart = zrdp_client_start,
        .ClientStop = zrdp_client_stop,
    };
    rdpContext* context = freerdp_client_context_new(&entry_points);
    if (!context) {
        zrdp_set_error(session, "freerdp_client_context_new failed");
        return -1;
    }
    ((zrdp_context*)context)->session = session;

    if (!apply_settings(context->settings, params)) {
        zrdp_set_error(session, "failed to apply connection settings");
        freerdp_client_context_free(context);
        return -1;
    }

    enum zrdp_frame_pipe_status pipe_status;
    session->pipe = zrdp_frame_pipe_open(params->frame_socket, &pipe_status);
    if (!session->pipe) {
        if (pipe_status == ZRDP_FRAME_PIPE_FOREIGN_PEER)
            zrdp_set_error(session, "frame socket '%s' is served by another user; refused", params->frame_socket);
        else
            zrdp_set_error(session, "failed to open frame pipe '%s' -- is the Electron pipe server listening?",
                params->frame_socket);
        freerdp_client_context_free(context);
        return -1;
    }

    if (freerdp_client_start(context) != 0) {
        zrdp_set_error(session, "freerdp_client_start failed");
        zrdp_frame_pipe_close(session->pipe);
        session->pipe = NULL;
        freerdp_client_context_free(context);
        return -1;
    }

    session->context = context;
    ResetEvent(session->done_event);
    session->worker = CreateThread(NULL, 0, zrdp_client_thread_proc, context->instance, 0, NULL);
    if (!session->worker) {
        zrdp_set_error(session, "failed to start session thread");
        freerdp_client_stop(context);
        zrdp_frame_pipe_close(session->pipe);
        session->pipe = NULL;
        freerdp_client_context_free(context);
        session->context = NULL;
        return -1;
    }
    WaitForSingleObject(session->done_event, INFINITE);
    return atomic_load(&session->connect_result);
}

void zrdp_session_send_mouse(struct zrdp_session* session, uint16_t flags, uint16_t x, uint16_t y)
{
    if (!session || !session->context || !session->context->input)
        return;
    freerdp_input_send_mouse_event(session->context->input, flags, x, y);
}

void zrdp_session_send_key(struct zrdp_session* session, uint16_t flags, uint8_t scancode)
{
    if (!session || !session->context || !session->context->input)
        return;
    freerdp_input_send_keyboard_event(session->context->input, flags, scancode);
}

const char* zrdp_session_last_error(struct zrdp_session* session)
{
    if (!session)
        return "invalid session";
    return session->last_error[0] ? session->last_error : "no error";
}

void zrdp_session_disconnect(struct zrdp_session* session)
{
    if (!session || !session->context)
        return;
    freerdp_abort_connect(session->context->instance);
    if (session->worker) {
        DWORD waited = WaitForSingleObject(session->worker, 30000);
        if (waited != WAIT_OBJECT_0) {
            zrdp_set_error(
                session, "session worker did not stop within 30s; leaking its context to avoid a use-after-free");
            session->leaked = true;
            return;
        }
        CloseHandle(session->worker);
        session->worker = NULL;
    }
    if (session->pipe) {
        zrdp_frame_pipe_close(session->pipe);
        session->pipe = NULL;
    }
    freerdp_client_context_free(session->context);
    session->context = NULL;
}

void zrdp_session_destroy(struct zrdp_session* session)
{
    if (!session)
        return;
    zrdp_session_disconnect(session);
    if (session->leaked)
        return;
    CloseHandle(session->done_event);
    DeleteCriticalSection(&session->error_lock);
    free(session);
}
