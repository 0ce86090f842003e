/* Preloaded into alsabat by alsa_tools_test.sh. alsabat keeps its capture in
   a file it names itself (mkstemp on a fixed template in /tmp) and leaves it
   behind; other runs on the machine make theirs beside it. Each name this
   process makes is appended to the file that KZ_BAT_CAPTURE_NAMES names, so
   a test removes its own capture by name and nothing another run made.
   With KZ_BAT_HOLD set to a path, the process then waits (up to 120 s)
   until that path exists: held there, before it opens any stream, its
   capture file exists while another run comes and goes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void hold_until_released (void)
{
    const char* release = getenv ("KZ_BAT_HOLD");
    if (release == NULL || release[0] == '\0')
        return;
    /* alsabat reads errno after calls that did not fail: the waiting
       leaves it as it found it. */
    const int saved = errno;
    const struct timespec step = { 0, 10 * 1000 * 1000 };
    for (int i = 0; i < 12000 && access (release, F_OK) != 0; ++i)
        nanosleep (&step, NULL);
    errno = saved;
}

int mkstemp (char* name)
{
    int (*next) (char*) = (int (*) (char*)) dlsym (RTLD_NEXT, "mkstemp");
    if (next == NULL)
        return -1;
    const int fd = next (name);
    const char* names = getenv ("KZ_BAT_CAPTURE_NAMES");
    if (fd >= 0 && names != NULL && names[0] != '\0')
    {
        FILE* list = fopen (names, "a");
        if (list != NULL)
        {
            fprintf (list, "%s\n", name);
            fclose (list);
        }
        hold_until_released();
    }
    return fd;
}
