/* A libyara stand-in with every entry point the engine binds whose rule records keep the identifier one word further on
 * than libyara 4.2 does (where an older reading of the record looked for it). */
#include <stdio.h>

typedef int (*Callback)(void* context, int message, void* data, void* user);

int yr_initialize(void)
{
    return 0;
}
int yr_compiler_create(void** compiler)
{
    /* The address serves only as a non-null handle; every call hands out the same one, and
       destroying it frees nothing. */
    static int token;
    *compiler = &token;
    return 0;
}
void yr_compiler_destroy(void* compiler)
{
    (void)compiler;
}
int yr_compiler_add_file(void* compiler, FILE* file, const char* space, const char* name)
{
    (void)compiler, (void)file, (void)space, (void)name;
    return 0;
}
int yr_compiler_add_string(void* compiler, const char* text, const char* space)
{
    (void)compiler, (void)text, (void)space;
    return 0;
}
int yr_compiler_get_rules(void* compiler, void** rules)
{
    static int token;
    (void)compiler;
    *rules = &token;
    return 0;
}
int yr_rules_destroy(void* rules)
{
    (void)rules;
    return 0;
}
/* One slot serves every scanner, since the handle is ignored: the latest registration wins, and it
   must come before a scan, which calls it without a null check. */
static Callback scanCallback;
static void* scanUser;
int yr_scanner_create(void* rules, void** scanner)
{
    static int token;
    (void)rules;
    *scanner = &token;
    return 0;
}
void yr_scanner_destroy(void* scanner)
{
    (void)scanner;
}
void yr_scanner_set_callback(void* scanner, Callback callback, void* user)
{
    (void)scanner;
    scanCallback = callback;
    scanUser = user;
}
void yr_scanner_set_timeout(void* scanner, int timeout)
{
    (void)scanner, (void)timeout;
}
void yr_scanner_set_flags(void* scanner, int flags)
{
    (void)scanner, (void)flags;
}
/* Reports one matching rule (message 1) with a null context and returns success whatever the
   callback answers. The record lives on the stack, so its pointer is good only during the
   callback. */
static int reportProbe(void)
{
    static const char* space[2] = { "zarvo_probe", 0 };
    /* With 8-byte pointers the identifier sits in word 2, at byte 16; a reader that takes word 1,
       at byte 8, gets the string "tags" instead. */
    const void* record[8] = { 0, "tags", "zarvo_layout_probe", 0, 0, space, 0, 0 };
    scanCallback(0, 1, (void*)record, scanUser);
    return 0;
}
/* The path is never opened, so even a missing file yields the match. */
int yr_scanner_scan_file(void* scanner, const char* path)
{
    (void)scanner, (void)path;
    return reportProbe();
}
int yr_scanner_scan_mem(void* scanner, const unsigned char* bytes, size_t size)
{
    (void)scanner, (void)bytes, (void)size;
    return reportProbe();
}
