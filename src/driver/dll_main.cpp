// Load, unload and thread notifications need no work: every instance is
// created by kovax_init and there is no other state.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
