/* Preloaded into alsabat by alsa_tools_test.sh. alsabat keeps its capture in
   a file it names itself (mkstemp on a fixed template in /tmp) and leaves it
   behind; other runs on the machine make theirs beside it. Each name this
   process makes is appended to the file that KZ_BAT_CAPTURE_NAMES names, so
   a test removes its own capture by name and nothing another run made. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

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
    }
    return fd;
}
