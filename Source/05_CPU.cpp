// Processor identification: CPUID wrappers, the start-up description line and
// the choice of the tuned copy routine.
#include "Internal.h"

int cInternalMain::GetCPUFeatures() { return SelectCPUCore(0); }
