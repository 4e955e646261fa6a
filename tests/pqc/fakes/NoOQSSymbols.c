/* A shared library that opens but offers none of the OQS_KEM_* / OQS_SIG_* functions. */
int zarvo_fake_unrelated(void)
{
    return 0;
}
