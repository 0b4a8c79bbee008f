// Library attach and detach (process and thread): nothing to set up or tear
// down, the effect is created only by the exported entry.
#include <windows.h>

// The engine's results are fixed to the bit; x87 arithmetic would round
// differently, and its precision would depend on the host's FPU settings.
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "32-bit Windows builds need -msse2 -mfpmath=sse"
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
