#pragma once

#include "ZarvoFoundation/RuntimeLibrary.h"

#include <zmq.h>

#include <expected>

// libzmq is opened on the first call of any of its functions, not linked, so a client that transfers nothing
// never maps it. The functions of <zmq.h> that the transfer and cppzmq's inline wrappers call are defined here
// and go through this table; while the library cannot be opened they fail with ELIBACC, and zmq_strerror then
// returns the library's error text with its next step, which reaches the user as the transfer's socket error.
namespace zarvo::ZmqLibrary {

struct Functions
{
    decltype(&zmq_errno) errnoValue = nullptr;
    decltype(&zmq_strerror) strerror = nullptr;
    decltype(&zmq_version) version = nullptr;
    decltype(&zmq_ctx_new) ctxNew = nullptr;
    decltype(&zmq_ctx_term) ctxTerm = nullptr;
    decltype(&zmq_ctx_shutdown) ctxShutdown = nullptr;
    decltype(&zmq_ctx_set) ctxSet = nullptr;
    decltype(&zmq_ctx_get) ctxGet = nullptr;
    decltype(&zmq_msg_init) msgInit = nullptr;
    decltype(&zmq_msg_init_size) msgInitSize = nullptr;
    decltype(&zmq_msg_init_data) msgInitData = nullptr;
    decltype(&zmq_msg_send) msgSend = nullptr;
    decltype(&zmq_msg_recv) msgRecv = nullptr;
    decltype(&zmq_msg_close) msgClose = nullptr;
    decltype(&zmq_msg_move) msgMove = nullptr;
    decltype(&zmq_msg_copy) msgCopy = nullptr;
    decltype(&zmq_msg_data) msgData = nullptr;
    decltype(&zmq_msg_size) msgSize = nullptr;
    decltype(&zmq_msg_more) msgMore = nullptr;
    decltype(&zmq_msg_get) msgGet = nullptr;
    decltype(&zmq_msg_set) msgSet = nullptr;
    decltype(&zmq_msg_gets) msgGets = nullptr;
    decltype(&zmq_socket) socket = nullptr;
    decltype(&zmq_close) close = nullptr;
    decltype(&zmq_setsockopt) setsockopt = nullptr;
    decltype(&zmq_getsockopt) getsockopt = nullptr;
    decltype(&zmq_bind) bind = nullptr;
    decltype(&zmq_connect) connect = nullptr;
    decltype(&zmq_unbind) unbind = nullptr;
    decltype(&zmq_disconnect) disconnect = nullptr;
    decltype(&zmq_send) send = nullptr;
    decltype(&zmq_send_const) sendConst = nullptr;
    decltype(&zmq_recv) recv = nullptr;
    decltype(&zmq_socket_monitor) socketMonitor = nullptr;
    decltype(&zmq_poll) poll = nullptr;
    decltype(&zmq_proxy) proxy = nullptr;
    decltype(&zmq_proxy_steerable) proxySteerable = nullptr;
    decltype(&zmq_has) has = nullptr;
};

inline constexpr const char* soname = "libzmq.so.5";
inline constexpr const char* package = "libzmq5";

// Opens the library and binds the table.
std::expected<BoundLibrary<Functions>, RuntimeLibraryError> load(const QString& library);
// The process's libzmq, opened by the first call on any thread and kept open; the error when it cannot be.
std::expected<const Functions*, RuntimeLibraryError> shared();

} // namespace zarvo::ZmqLibrary
