// The processor-tuned copy routines behind Kandorix_memcpy.
#include "Internal.h"

static void* LibcCopy(void* dst, const void* src, unsigned int n) { return memcpy(dst, src, n); }

KandorixCopyFn Kandorix_memcpy = LibcCopy;

// Only core 0 is accepted: it points Kandorix_memcpy back at memcpy, logs the choice and returns
// 1; others return 0.
int SelectCPUCore(int core) {
    if (core != 0) return 0;
    Kandorix_memcpy = LibcCopy;
    ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 Selected normal code path.\n");
    return 1;
}
