/*
 * Defines the libzmq C functions itself and forwards them to a library opened at run time, so code
 * written against zmq.h, such as zmq.hpp, needs no libzmq at link time. The first call to reach
 * shared loads the library and fills a table of function pointers, which the later calls reuse. If
 * loading failed, the forwarders return a failure value of their own kind, and the load error can
 * be read through zmq_errno and zmq_strerror.
 */
#include "ZarvoClient/Backend/Transfer/ZmqLibrary.h"

#include <cerrno>

namespace zarvo::ZmqLibrary {

// Opens the named library with a table of its own; the process-wide one comes from shared.
std::expected<BoundLibrary<Functions>, RuntimeLibraryError> load(const QString& library)
{
    Functions table;
    // Each symbol name stands beside the pointer it fills. A further forwarder needs a field in
    // Functions, a pair here and a definition below, and a name beside the wrong field would send
    // calls to the wrong function.
    return openBound(library, QString::fromLatin1(package), table,
        { { "zmq_errno", table.errnoValue }, { "zmq_strerror", table.strerror }, { "zmq_version", table.version },
            { "zmq_ctx_new", table.ctxNew }, { "zmq_ctx_term", table.ctxTerm },
            { "zmq_ctx_shutdown", table.ctxShutdown }, { "zmq_ctx_set", table.ctxSet }, { "zmq_ctx_get", table.ctxGet },
            { "zmq_msg_init", table.msgInit }, { "zmq_msg_init_size", table.msgInitSize },
            { "zmq_msg_init_data", table.msgInitData }, { "zmq_msg_send", table.msgSend },
            { "zmq_msg_recv", table.msgRecv }, { "zmq_msg_close", table.msgClose }, { "zmq_msg_move", table.msgMove },
            { "zmq_msg_copy", table.msgCopy }, { "zmq_msg_data", table.msgData }, { "zmq_msg_size", table.msgSize },
            { "zmq_msg_more", table.msgMore }, { "zmq_msg_get", table.msgGet }, { "zmq_msg_set", table.msgSet },
            { "zmq_msg_gets", table.msgGets }, { "zmq_socket", table.socket }, { "zmq_close", table.close },
            { "zmq_setsockopt", table.setsockopt }, { "zmq_getsockopt", table.getsockopt }, { "zmq_bind", table.bind },
            { "zmq_connect", table.connect }, { "zmq_unbind", table.unbind }, { "zmq_disconnect", table.disconnect },
            { "zmq_send", table.send }, { "zmq_send_const", table.sendConst }, { "zmq_recv", table.recv },
            { "zmq_socket_monitor", table.socketMonitor }, { "zmq_poll", table.poll }, { "zmq_proxy", table.proxy },
            { "zmq_proxy_steerable", table.proxySteerable }, { "zmq_has", table.has } });
}

// The static is initialised once even when several threads arrive together. A failed load is kept
// as well, so later calls return the same error without trying again.
std::expected<const Functions*, RuntimeLibraryError> shared()
{
    // Never closed: sockets of any thread may still use it while the program ends.
    static const auto* const loaded
        = new std::expected<BoundLibrary<Functions>, RuntimeLibraryError>(load(QString::fromLatin1(soname)));
    if (!*loaded)
        return std::unexpected(loaded->error());
    // The pointer stays valid for the rest of the process, because the object it points into is
    // never deleted.
    return &(*loaded)->functions;
}

} // namespace zarvo::ZmqLibrary

namespace {

// The table, or none with errno set to the caller's failure.
const zarvo::ZmqLibrary::Functions* boundZmq()
{
    if (const auto loaded = zarvo::ZmqLibrary::shared())
        return *loaded;
    // Set on each failed lookup, so a forwarder that returns -1 or null leaves errno explaining
    // why.
    errno = ELIBACC;
    return nullptr;
}

// Call this only after loading has failed, since it reads the error without checking for one.
const char* unloadedZmqText()
{
    // Kept in a static so that the returned pointer stays valid, as callers of zmq_strerror
    // expect.
    static const QByteArray text = zarvo::ZmqLibrary::shared().error().description().toUtf8();
    return text.constData();
}

} // namespace

extern "C" {

// Asks the library for its error number instead of reading errno here, because the library may use
// a different C runtime. With no library it reports the same code that boundZmq sets.
int zmq_errno(void)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->errnoValue() : ELIBACC;
}

// Without a library the error number is ignored and the text describes the load failure.
const char* zmq_strerror(int errnum_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->strerror(errnum_) : unloadedZmqText();
}

// Has no return value to signal failure, so a missing library shows as version 0.0.0.
void zmq_version(int* major_, int* minor_, int* patch_)
{
    if (const auto* zmq = boundZmq()) {
        zmq->version(major_, minor_, patch_);
        return;
    }
    *major_ = *minor_ = *patch_ = 0;
}

// Usually the first call a program makes, so this is where a missing library tends to surface: the
// null makes zmq::context_t throw.
void* zmq_ctx_new(void)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->ctxNew() : nullptr;
}

int zmq_ctx_term(void* context_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->ctxTerm(context_) : -1;
}

int zmq_ctx_shutdown(void* context_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->ctxShutdown(context_) : -1;
}

int zmq_ctx_set(void* context_, int option_, int optval_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->ctxSet(context_, option_, optval_) : -1;
}

int zmq_ctx_get(void* context_, int option_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->ctxGet(context_, option_) : -1;
}

// From here on the forwarders follow libzmq's conventions: -1 where it returns a status, null
// where it returns a pointer.
int zmq_msg_init(zmq_msg_t* msg_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->msgInit(msg_) : -1;
}

int zmq_msg_init_size(zmq_msg_t* msg_, size_t size_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->msgInitSize(msg_, size_) : -1;
}

// On the -1 path without a library ffn_ is not called, so the buffer still belongs to the caller.
int zmq_msg_init_data(zmq_msg_t* msg_, void* data_, size_t size_, zmq_free_fn* ffn_, void* hint_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->msgInitData(msg_, data_, size_, ffn_, hint_) : -1;
}

int zmq_msg_send(zmq_msg_t* msg_, void* s_, int flags_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->msgSend(msg_, s_, flags_) : -1;
}

int zmq_msg_recv(zmq_msg_t* msg_, void* s_, int flags_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->msgRecv(msg_, s_, flags_) : -1;
}

int zmq_msg_close(zmq_msg_t* msg_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->msgClose(msg_) : -1;
}

int zmq_msg_move(zmq_msg_t* dest_, zmq_msg_t* src_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->msgMove(dest_, src_) : -1;
}

int zmq_msg_copy(zmq_msg_t* dest_, zmq_msg_t* src_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->msgCopy(dest_, src_) : -1;
}

void* zmq_msg_data(zmq_msg_t* msg_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->msgData(msg_) : nullptr;
}

// There is no error value for a size, so a missing library reads as an empty message.
size_t zmq_msg_size(const zmq_msg_t* msg_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->msgSize(msg_) : 0;
}

// Returns 0 and not -1, because callers test for non-zero and would otherwise wait for another
// frame.
int zmq_msg_more(const zmq_msg_t* msg_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->msgMore(msg_) : 0;
}

int zmq_msg_get(const zmq_msg_t* msg_, int property_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->msgGet(msg_, property_) : -1;
}

int zmq_msg_set(zmq_msg_t* msg_, int property_, int optval_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->msgSet(msg_, property_, optval_) : -1;
}

// Null is also libzmq's answer for an unknown property, so callers already have to check for it.
const char* zmq_msg_gets(const zmq_msg_t* msg_, const char* property_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->msgGets(msg_, property_) : nullptr;
}

void* zmq_socket(void* context_, int type_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->socket(context_, type_) : nullptr;
}

int zmq_close(void* s_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->close(s_) : -1;
}

int zmq_setsockopt(void* s_, int option_, const void* optval_, size_t optvallen_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->setsockopt(s_, option_, optval_, optvallen_) : -1;
}

int zmq_getsockopt(void* s_, int option_, void* optval_, size_t* optvallen_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->getsockopt(s_, option_, optval_, optvallen_) : -1;
}

int zmq_bind(void* s_, const char* addr_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->bind(s_, addr_) : -1;
}

int zmq_connect(void* s_, const char* addr_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->connect(s_, addr_) : -1;
}

int zmq_unbind(void* s_, const char* addr_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->unbind(s_, addr_) : -1;
}

int zmq_disconnect(void* s_, const char* addr_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->disconnect(s_, addr_) : -1;
}

int zmq_send(void* s_, const void* buf_, size_t len_, int flags_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->send(s_, buf_, len_, flags_) : -1;
}

// Unlike zmq_send, libzmq does not copy this buffer, so it must stay unchanged and valid until the
// message has gone.
int zmq_send_const(void* s_, const void* buf_, size_t len_, int flags_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->sendConst(s_, buf_, len_, flags_) : -1;
}

// An empty message is a valid result of 0, so the failure has to be -1.
int zmq_recv(void* s_, void* buf_, size_t len_, int flags_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->recv(s_, buf_, len_, flags_) : -1;
}

int zmq_socket_monitor(void* s_, const char* addr_, int events_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->socketMonitor(s_, addr_, events_) : -1;
}

// Here 0 would mean that the time-out passed without events, so a missing library must give -1.
int zmq_poll(zmq_pollitem_t* items_, int nitems_, long timeout_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->poll(items_, nitems_, timeout_) : -1;
}

// Normally blocks while it forwards messages; without a library it returns at once.
int zmq_proxy(void* frontend_, void* backend_, void* capture_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->proxy(frontend_, backend_, capture_) : -1;
}

int zmq_proxy_steerable(void* frontend_, void* backend_, void* capture_, void* control_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->proxySteerable(frontend_, backend_, capture_, control_) : -1;
}

// A missing library answers 0, the same as a capability that is not supported.
int zmq_has(const char* capability_)
{
    const auto* zmq = boundZmq();
    return zmq ? zmq->has(capability_) : 0;
}

} // extern "C"
