/* A libyara stand-in with all seven entry points whose rule records keep the identifier one word further on
 * than libyara 4.2 does (where an older reading of the record looked for it). */
#include <stdio.h>

typedef int (*Callback)(void* context, int message, void* data, void* user);

int yr_initialize(void)
{
    return 0;
}
int yr_compiler_create(void** compiler)
{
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
int yr_rules_scan_file(void* rules, const char* path, int flags, Callback callback, void* user, int timeout)
{
    static const char* space[2] = { "zarvo_probe", 0 };
    const void* record[8] = { 0, "tags", "zarvo_layout_probe", 0, 0, space, 0, 0 };
    (void)rules, (void)path, (void)flags, (void)timeout;
    callback(0, 1, (void*)record, user);
    return 0;
}
