// Processor identification: the CPUID wrappers, the one-line description that
// start-up writes to the log (and GetCPUName hands to the application), the
// MMX requirement and the choice of the tuned copy routine for the processor.
#include "core/CoreLocal.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
// Set only on x86 builds, where the cpuid.h intrinsics exist; every other build reports no CPUID.
#define KANDORIX_HAVE_CPUID_INSN 1
#endif

// ---------------------------------------------------------------------------
// CPUID wrappers (exported with C names)
// ---------------------------------------------------------------------------
extern "C" int CPU_haveCPUID() {
#if defined(__x86_64__)
    return 1;  // every x86_64 processor has CPUID
#elif defined(KANDORIX_HAVE_CPUID_INSN)
    // The compiler's helper does the EFLAGS bit-21 toggle on i386.
    if (__get_cpuid_max(0, 0) != 0) return 1;
    // The helper returns 0 when the toggle shows the instruction is missing.
    return 0;
#else
    return 0;
#endif
}

// vendor needs 13 bytes: twelve vendor characters and the terminator, which is set first. Returns
// the highest standard leaf, or 0 when leaf 1 is missing or no CPUID instruction exists.
extern "C" int CPU_GetString(char* vendor) {
    if (!vendor) return 0;
    vendor[12] = 0;
#if defined(KANDORIX_HAVE_CPUID_INSN)
    unsigned int a, b, c, d;
    __cpuid(0, a, b, c, d);
    if ((int)a < 1) return 0;
    // The vendor text is EBX, EDX, ECX in that order, each little-endian.
    PutLE32((unsigned char*)vendor, b);
    PutLE32((unsigned char*)vendor + 4, d);
    PutLE32((unsigned char*)vendor + 8, c);
    return (int)a;
#else
    return 0;
#endif
}

// Returns leaf 1's EAX, the processor signature: stepping in bits 0-3, model in 4-7, family in
// 8-11. Returns 0 without leaf 1.
extern "C" int CPU_getCPUIDFamily() {
#if defined(KANDORIX_HAVE_CPUID_INSN)
    unsigned int a, b, c, d;
    __cpuid(0, a, b, c, d);
    if ((int)a < 1) return 0;
    __cpuid(1, a, b, c, d);
    return (int)a;
#else
    return 0;
#endif
}

// ---------------------------------------------------------------------------
// Vendor/family/model table
// ---------------------------------------------------------------------------
namespace {

// How a row's texts take numbers: none, the model, or family and model.
enum { kNoNumber, kModel, kFamilyModel };

// One row per known processor. logPiece goes to the start-up log and namePiece to GetCPUName. core
// is the index handed to SelectCPUCore, where 0 selects the plain library copy. numbers says which
// values the texts take.
struct sModelRow {
    const char* logPiece;
    const char* namePiece;
    int core;
    int numbers;
};

// Fallback for families that neither table knows: both texts print the family and model, and core
// is 0.
const sModelRow kOtherFamily = {"- Family %d - Model: %d ", "- Family %d - Model %d", 0, kFamilyModel};

// family and model are the four-bit base values that ReadCPU extracts. So every family-15 AMD
// part, whatever its model, maps to the Athlon64 row and core 19.
sModelRow AmdRow(int family, int model) {
    if (family == 5) {
        switch (model) {
            case 0: case 1: case 2: case 3: case 6: case 7: return {"- K6 ", "- K6 ", 0, kNoNumber};
            case 8: return {"- K6-2 ", "- K6-2 ", 0, kNoNumber};
            case 9: return {"- K6-III ", "- K6-III ", 0, kNoNumber};
            default: return {"- K5/K6 (%d) ", "- K5/K6 (Model %d) ", 0, kModel};
        }
    }
    if (family == 6) {
        switch (model) {
            case 1: case 2: case 4: return {"- Athlon ", "- Athlon ", 10, kNoNumber};
            case 3: return {"- Duron(A) ", "- Duron(A) ", 10, kNoNumber};
            case 6: return {"- AthlonXP(A) ", "- AthlonXP(A) ", 11, kNoNumber};
            case 7: return {"- Duron(B) ", "- Duron(B) ", 11, kNoNumber};
            case 8: return {"- Sempron ", "- Sempron ", 11, kNoNumber};
            case 10: return {"- AthlonXP(B) ", "- AthlonXP(B) ", 11, kNoNumber};
            // No blank after the model: the feature piece follows directly.
            default: return {"- Duron/Athlon (%d)", "- Duron/Athlon (Model %d) ", 10, kModel};
        }
    }
    if (family == 15) return {"- Athlon64 (%d) ", "- Athlon64 (Model %d) ", 19, kModel};
    return kOtherFamily;
}

// Intel rows give tuned cores only to Pentium III, Pentium M, Core and Pentium 4 Northwood and
// Prescott models; the rest keep core 0.
sModelRow IntelRow(int family, int model) {
    if (family == 5) return {"- Pentium ", "- Pentium ", 0, kNoNumber};
    if (family == 6) {
        switch (model) {
            case 1: return {"- Pentium Pro ", "- Pentium Pro ", 0, kNoNumber};
            case 3: case 5: return {"- Pentium II ", "- Pentium II ", 0, kNoNumber};
            case 6: return {"- Celeron ", "- Celeron ", 0, kNoNumber};
            case 7: case 8: return {"- Pentium III ", "- Pentium III ", 14, kNoNumber};
            case 9: return {"- Banias ", "- Banias ", 12, kNoNumber};
            case 13: return {"- Dothan ", "- Dothan ", 13, kNoNumber};
            case 14: return {"- Core Duo ", "- Core Duo ", 20, kNoNumber};
            case 15: return {"- Core 2 Duo ", "- Core2 Duo ", 20, kNoNumber};
            default: return {"- Pentium (%d) ", "- Pentium (Model %d) ", 0, kModel};
        }
    }
    if (family == 15) {
        switch (model) {
            // Willamette keeps the plain copy, not its own routine.
            case 0: case 1: return {"- Pentium 4(Willamette) ", "- Pentium 4(Willamette) ", 0, kNoNumber};
            case 2: return {"- Pentium 4(Northwood) ", "- Pentium 4(Northwood) ", 16, kNoNumber};
            case 3: return {"- Pentium 4(Prescott) ", "- Pentium 4(Prescott) ", 17, kNoNumber};
            case 4: return {"- Pentium 4(Prescott+) ", "- Pentium 4(Prescott+) ", 18, kNoNumber};
            default: return {"- Pentium 4 (%d) ", "- Pentium 4 (Model %d) ", 0, kModel};
        }
    }
    return kOtherFamily;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void FormatPiece(char* out, size_t size, const char* fmt, int numbers, int family, int model) {
    if (numbers == kFamilyModel)
        snprintf(out, size, fmt, family, model);
    else if (numbers == kModel)
        snprintf(out, size, fmt, model);
    else
        snprintf(out, size, "%s", fmt);
}
#pragma GCC diagnostic pop

}  // namespace

// All three texts and core are cleared first, so the unknown-vendor branch leaves logModel empty,
// which GetCPUFeatures checks before logging it. Any vendor other than 'A' or 'G' prints its raw
// vendor text with family and model, and keeps core 0.
void DescribeCPU(const char* vendor, int family, int model, sCPUDescription* out) {
    out->logVendor[0] = out->logModel[0] = out->name[0] = 0;
    out->core = 0;
    if (!vendor) vendor = "";
    // Only the first character tells the vendor apart.
    if (vendor[0] != 'A' && vendor[0] != 'G') {
        snprintf(out->logVendor, sizeof(out->logVendor), " \xB7 Running on %s - Family %d - Model: %d  ", vendor,
                 family, model);
        snprintf(out->name, sizeof(out->name), "%s - Family %d - Model %d", vendor, family, model);
        return;
    }
    bool amd = vendor[0] == 'A';
    sModelRow row = amd ? AmdRow(family, model) : IntelRow(family, model);
    snprintf(out->logVendor, sizeof(out->logVendor), amd ? " \xB7 Running on AMD processor "
                                                          : " \xB7 Running on INTEL processor ");
    FormatPiece(out->logModel, sizeof(out->logModel), row.logPiece, row.numbers, family, model);
    char piece[40];
    FormatPiece(piece, sizeof(piece), row.namePiece, row.numbers, family, model);
    snprintf(out->name, sizeof(out->name), "%s%s", amd ? "AMD " : "INTEL ", piece);
    out->core = row.core;
}

// ---------------------------------------------------------------------------
// Start-up identification and the public description
// ---------------------------------------------------------------------------
// Reads the processor once: 0 when it has no CPUID leaf 1.
static int ReadCPU(sCPUDescription* out) {
    char vendor[13];
    if (CPU_GetString(vendor) <= 0) return 0;
    int signature = CPU_getCPUIDFamily();
    DescribeCPU(vendor, (signature >> 8) & 15, (signature >> 4) & 15, out);
    return 1;
}

// Returns 0 without selecting a copy routine when CPUID lacks leaf 1 or MMX is missing. A
// processor with no CPUID instruction skips the log and keeps core 0. Otherwise the described core
// is passed on, and the result says whether SelectCPUCore accepted it.
int cInternalMain::GetCPUFeatures() {
    int core = 0;
    if (CPU_haveCPUID()) {
        sCPUDescription cpu;
        if (!ReadCPU(&cpu))
            return LogReturn(0, LOG_LEVEL_ERROR,
                             " \xB7 [Kandorix.GetCPUFeatures()] Error: CPUID not available! Your CPU must be 486 or "
                             "less\n");
        // One message per piece: the line is written whenever the log runs.
        ILogSystem.Msg(LOG_LEVEL_ERROR, "%s", cpu.logVendor);
        if (cpu.logModel[0]) ILogSystem.Msg(LOG_LEVEL_ERROR, "%s", cpu.logModel);
        if (!SDL_HasMMX())
            return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [Kandorix.GetCPUFeatures()] Error: MMX not present!.\n");
        // The MMX and optional SSE pieces continue the line begun by the vendor and model; the
        // newline ends it.
        ILogSystem.Msg(LOG_LEVEL_ERROR, "- MMX");
        if (SDL_HasSSE()) ILogSystem.Msg(LOG_LEVEL_ERROR, " - SSE");
        ILogSystem.Msg(LOG_LEVEL_ERROR, "\n");
        core = cpu.core;
    }
    return SelectCPUCore(core) ? 1 : 0;
}

// The caller's buffer holds at least 60 bytes: the longest text is 59 characters.
static const size_t kCPUNameSize = 60;

// Writes at most 60 bytes. With no CPUID instruction it returns 1 and leaves buf untouched.
// Without leaf 1 or MMX it writes a fixed message and returns 0.
int Kandorix_Main::GetCPUName(char* buf) {
    if (!buf) return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [Kandorix.GetCPUName()] Error: no buffer given.\n");
    if (!CPU_haveCPUID()) return 1;
    sCPUDescription cpu;
    if (!ReadCPU(&cpu)) {
        CopyBounded(buf, "CPUID not available! A Pentium class processor is requeried", kCPUNameSize);
        return 0;
    }
    if (!SDL_HasMMX()) {
        CopyBounded(buf, "MMX not available! MMX instruction set are requeried", kCPUNameSize);
        return 0;
    }
    // Example: "INTEL - Core2 Duo- MMX - SSE". The Core2 namePiece has no trailing blank, so "-
    // MMX" follows the model directly.
    snprintf(buf, kCPUNameSize, "%s- MMX%s", cpu.name, SDL_HasSSE() ? " - SSE" : "");
    return 1;
}
