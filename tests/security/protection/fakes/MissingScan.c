/* A libyara stand-in that lacks the scanner entry points. */
#include <stdio.h>

int yr_initialize(void)
{
    return 0;
}
/* Non-zero is libyara's error result, so set-up gets past yr_initialize and stops here, with the
   handle set to null rather than left unwritten. */
int yr_compiler_create(void** compiler)
{
    *compiler = 0;
    return 1;
}
void yr_compiler_destroy(void* compiler)
{
    (void)compiler;
}
int yr_compiler_add_file(void* compiler, FILE* file, const char* space, const char* name)
{
    (void)compiler, (void)file, (void)space, (void)name;
    return 1;
}
int yr_compiler_get_rules(void* compiler, void** rules)
{
    (void)compiler, (void)rules;
    return 1;
}
int yr_rules_destroy(void* rules)
{
    (void)rules;
    return 0;
}
