/* Asks a window, found by its title, to repaint all of itself now, as the system
   does when a window is uncovered; exits 0, or 1 when no top-level window has that
   title.
     repaint <title>

   The program check under Wine needs it: Wine 8.0 answers IDXGIOutput::WaitForVBlank
   with E_NOTIMPL, and the framework hands its repaints to the screen only on a
   vertical blank, so a window under Wine shows its first picture and then no change
   until the system asks it to repaint. */
#include <windows.h>
#include <stdio.h>

int wmain (int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        fputs ("usage: repaint <title>\n", stderr);
        return 2;
    }

    HWND window = FindWindowW (NULL, argv[1]);

    if (window == NULL)
        return 1;

    RedrawWindow (window, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return 0;
}
