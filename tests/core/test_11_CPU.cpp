// Processor identification: the vendor/family/model table through the pure
// description function, and the real start-up path on this machine's CPU.
#include <gtest/gtest.h>

#include <string>

#include "core/CoreLocal.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace {

const char* kLogFile = "cpu.log";

// Every expected line and name ends with this suffix: "- MMX" always, plus " - SSE" only when
// SDL_HasSSE reports it, so the text matches the machine that runs the test.
std::string Features() { return std::string("- MMX") + (SDL_HasSSE() ? " - SSE" : ""); }

// One expected result of DescribeCPU for a vendor string, family and model.
struct Row {
    const char* vendor;
    int family, model;
    // logVendor and logModel are written back to back, followed by Features(); name is what
    // GetCPUName starts with; core is the id passed to SelectCPUCore.
    const char* logVendor;
    const char* logModel;
    const char* name;
    int core;
};

// Log vendor pieces shared by the rows of the two known vendors; the trailing blank separates them
// from logModel.
const char* kAmd = " \xB7 Running on AMD processor ";
const char* kIntel = " \xB7 Running on INTEL processor ";

// Covers each listed model, the "(n)" fallback for unlisted models of a known family, and the
// "Family f - Model: m" line for an unknown family; for example, family 4 model 3 of the first
// vendor yields "- Family 4 - Model: 3 " with core 0, and a name with no trailing blank.
const Row kRows[] = {
    {"AuthenticAMD", 5, 0, kAmd, "- K6 ", "AMD - K6 ", 0},
    {"AuthenticAMD", 5, 7, kAmd, "- K6 ", "AMD - K6 ", 0},
    {"AuthenticAMD", 5, 8, kAmd, "- K6-2 ", "AMD - K6-2 ", 0},
    {"AuthenticAMD", 5, 9, kAmd, "- K6-III ", "AMD - K6-III ", 0},
    {"AuthenticAMD", 5, 4, kAmd, "- K5/K6 (4) ", "AMD - K5/K6 (Model 4) ", 0},
    {"AuthenticAMD", 5, 15, kAmd, "- K5/K6 (15) ", "AMD - K5/K6 (Model 15) ", 0},
    {"AuthenticAMD", 6, 1, kAmd, "- Athlon ", "AMD - Athlon ", 10},
    {"AuthenticAMD", 6, 4, kAmd, "- Athlon ", "AMD - Athlon ", 10},
    {"AuthenticAMD", 6, 3, kAmd, "- Duron(A) ", "AMD - Duron(A) ", 10},
    {"AuthenticAMD", 6, 6, kAmd, "- AthlonXP(A) ", "AMD - AthlonXP(A) ", 11},
    {"AuthenticAMD", 6, 7, kAmd, "- Duron(B) ", "AMD - Duron(B) ", 11},
    {"AuthenticAMD", 6, 8, kAmd, "- Sempron ", "AMD - Sempron ", 11},
    {"AuthenticAMD", 6, 10, kAmd, "- AthlonXP(B) ", "AMD - AthlonXP(B) ", 11},
    // No blank after the model in the log: "- MMX" joins it directly.
    {"AuthenticAMD", 6, 5, kAmd, "- Duron/Athlon (5)", "AMD - Duron/Athlon (Model 5) ", 10},
    {"AuthenticAMD", 6, 0, kAmd, "- Duron/Athlon (0)", "AMD - Duron/Athlon (Model 0) ", 10},
    {"AuthenticAMD", 15, 0, kAmd, "- Athlon64 (0) ", "AMD - Athlon64 (Model 0) ", 19},
    {"AuthenticAMD", 15, 11, kAmd, "- Athlon64 (11) ", "AMD - Athlon64 (Model 11) ", 19},
    {"AuthenticAMD", 4, 3, kAmd, "- Family 4 - Model: 3 ", "AMD - Family 4 - Model 3", 0},
    {"GenuineIntel", 5, 2, kIntel, "- Pentium ", "INTEL - Pentium ", 0},
    {"GenuineIntel", 6, 1, kIntel, "- Pentium Pro ", "INTEL - Pentium Pro ", 0},
    {"GenuineIntel", 6, 3, kIntel, "- Pentium II ", "INTEL - Pentium II ", 0},
    {"GenuineIntel", 6, 5, kIntel, "- Pentium II ", "INTEL - Pentium II ", 0},
    {"GenuineIntel", 6, 6, kIntel, "- Celeron ", "INTEL - Celeron ", 0},
    {"GenuineIntel", 6, 7, kIntel, "- Pentium III ", "INTEL - Pentium III ", 14},
    {"GenuineIntel", 6, 8, kIntel, "- Pentium III ", "INTEL - Pentium III ", 14},
    {"GenuineIntel", 6, 9, kIntel, "- Banias ", "INTEL - Banias ", 12},
    {"GenuineIntel", 6, 13, kIntel, "- Dothan ", "INTEL - Dothan ", 13},
    {"GenuineIntel", 6, 14, kIntel, "- Core Duo ", "INTEL - Core Duo ", 20},
    {"GenuineIntel", 6, 15, kIntel, "- Core 2 Duo ", "INTEL - Core2 Duo ", 20},
    {"GenuineIntel", 6, 0, kIntel, "- Pentium (0) ", "INTEL - Pentium (Model 0) ", 0},
    {"GenuineIntel", 6, 12, kIntel, "- Pentium (12) ", "INTEL - Pentium (Model 12) ", 0},
    {"GenuineIntel", 15, 0, kIntel, "- Pentium 4(Willamette) ", "INTEL - Pentium 4(Willamette) ", 0},
    {"GenuineIntel", 15, 1, kIntel, "- Pentium 4(Willamette) ", "INTEL - Pentium 4(Willamette) ", 0},
    {"GenuineIntel", 15, 2, kIntel, "- Pentium 4(Northwood) ", "INTEL - Pentium 4(Northwood) ", 16},
    {"GenuineIntel", 15, 3, kIntel, "- Pentium 4(Prescott) ", "INTEL - Pentium 4(Prescott) ", 17},
    {"GenuineIntel", 15, 4, kIntel, "- Pentium 4(Prescott+) ", "INTEL - Pentium 4(Prescott+) ", 18},
    {"GenuineIntel", 15, 5, kIntel, "- Pentium 4 (5) ", "INTEL - Pentium 4 (Model 5) ", 0},
    {"GenuineIntel", 15, 15, kIntel, "- Pentium 4 (15) ", "INTEL - Pentium 4 (Model 15) ", 0},
    {"GenuineIntel", 7, 1, kIntel, "- Family 7 - Model: 1 ", "INTEL - Family 7 - Model 1", 0},
    // Only the first letter counts: any 'G' vendor takes the Intel table.
    {"GoodCPUMaker", 6, 9, kIntel, "- Banias ", "INTEL - Banias ", 12},
    // Any other letter: the generic line with two blanks, no model piece, core 0.
    {"CyrixInstead", 6, 7, " \xB7 Running on CyrixInstead - Family 6 - Model: 7  ", "",
     "CyrixInstead - Family 6 - Model 7", 0},
    {"", 5, 0, " \xB7 Running on  - Family 5 - Model: 0  ", "", " - Family 5 - Model 0", 0},
};

TEST(CPUTable, EveryRowGivesItsPiecesNameAndCore) {
    for (const Row& r : kRows) {
        // Tags each failure with its row as "vendor family/model", because the loop stops at no
        // row.
        SCOPED_TRACE(std::string(r.vendor) + " " + std::to_string(r.family) + "/" + std::to_string(r.model));
        sCPUDescription d;
        // The description holds string pointers, so the checks below compare contents with STREQ
        // rather than addresses.
        DescribeCPU(r.vendor, r.family, r.model, &d);
        EXPECT_STREQ(r.logVendor, d.logVendor);
        EXPECT_STREQ(r.logModel, d.logModel);
        EXPECT_STREQ(r.name, d.name);
        EXPECT_EQ(r.core, d.core);
    }
}

// Whatever the processor reports, the automatic choice is a core that exists
// and never one of those only reachable by an explicit selection (1-7, 15).
TEST(CPUTable, DetectedCoresAreAlwaysSelectable) {
    // "Other" begins with neither table's letter, so it takes the generic branch.
    const char* vendors[] = {"AuthenticAMD", "GenuineIntel", "Other"};
    // Sets up the log before the 768 (3 × 16 × 16) SelectCPUCore calls below, each of which may
    // write a selection note.
    ILogSystem.Init(0, 0, 0, 0);
    for (const char* v : vendors)
        for (int family = 0; family < 16; ++family)
            for (int model = 0; model < 16; ++model) {
                sCPUDescription d;
                DescribeCPU(v, family, model, &d);
                // Ids 8 and 9 have no entry at all; 15 is left out even though it has a routine,
                // which is why both family-15 Willamette rows of kRows expect core 0.
                bool allowed = d.core == 0 || (d.core >= 10 && d.core <= 14) || (d.core >= 16 && d.core <= 20);
                EXPECT_TRUE(allowed) << v << " " << family << "/" << model << " core " << d.core;
                EXPECT_EQ(1, SelectCPUCore(d.core));
                // " - MMX - SSE" is 12 characters, so a name passes only with 47 characters or
                // fewer, which keeps GetCPUName below its 60-byte limit on any machine.
                EXPECT_LT(strlen(d.name) + strlen(" - MMX - SSE"), (size_t)60);
            }
}

TEST(CPUWrappers, ReportVendorAndSignature) {
    ASSERT_EQ(1, CPU_haveCPUID());
    char vendor[16];
    // Pre-filling with 'x' shows how far CPU_GetString writes: 12 vendor characters, a terminator
    // at index 12, and nothing at index 13.
    memset(vendor, 'x', sizeof(vendor));
    EXPECT_GE(CPU_GetString(vendor), 1);
    EXPECT_EQ(0, vendor[12]);
    EXPECT_EQ('x', vendor[13]);
    EXPECT_EQ(12u, strlen(vendor));
    EXPECT_NE(0, CPU_getCPUIDFamily());
}

// The identification line of this machine's processor, compared with the
// description of its own family and model, and the core it selects.
TEST(CPUFeatures, RealProcessorLogsItsLineAndSelectsItsCore) {
    // 12 vendor characters plus the terminator, as the wrapper test checks.
    char vendor[13];
    ASSERT_GE(CPU_GetString(vendor), 1);
    int sig = CPU_getCPUIDFamily();
    sCPUDescription d;
    // Family comes from bits 8-11 and model from bits 4-7; for example, sig 0x6F2 gives family 6,
    // model 15.
    DescribeCPU(vendor, (sig >> 8) & 15, (sig >> 4) & 15, &d);

    std::string expectedSelect;
    KandorixCopyFn expectedRoutine;
    {
        LogCapture log(kLogFile, 5, "CPU tests");
        ASSERT_EQ(1, SelectCPUCore(d.core));
        expectedSelect = log.Tail();
        expectedRoutine = Kandorix_memcpy;
    }
    SelectCPUCore(1);  // something else, so the check below sees a change

    LogCapture log(kLogFile, 5, "CPU tests");
    // Writes the identification line and then, through SelectCPUCore, the selection note, and sets
    // Kandorix_memcpy.
    ASSERT_EQ(1, Kandorix.IInternal->GetCPUFeatures());
    std::string tail = log.Tail();
    std::string line = std::string(d.logVendor) + d.logModel + Features() + "\n";
    // The tail must begin with the line prefix, so nothing else was captured before the
    // identification line.
    ASSERT_EQ(0u, tail.find(" \xB7 Running on "));
    // The line must be followed by exactly the note recorded for the same core, with nothing in
    // between.
    EXPECT_EQ(line + expectedSelect, tail);
    EXPECT_EQ(expectedRoutine, Kandorix_memcpy);
}

// The pieces go out at level 0: an error-only log still gets the line, but
// not the level-2 selection note.
TEST(CPUFeatures, IdentificationLineIsWrittenAtLevelZero) {
    LogCapture log(kLogFile, 0, "CPU tests");
    ASSERT_EQ(1, Kandorix.IInternal->GetCPUFeatures());
    std::string tail = log.Tail();
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(0u, tail.find(" \xB7 Running on "));
    // The only newline is the last character, so the tail holds a single line and the selection
    // note was filtered out.
    EXPECT_EQ(tail.size() - 1, tail.find('\n'));
}

TEST(CPUName, DescribesTheRealProcessor) {
    char vendor[13];
    ASSERT_GE(CPU_GetString(vendor), 1);
    int sig = CPU_getCPUIDFamily();
    sCPUDescription d;
    DescribeCPU(vendor, (sig >> 8) & 15, (sig >> 4) & 15, &d);

    char buf[80];
    // The 'z' filler shows any byte written past the name and its terminator.
    memset(buf, 'z', sizeof(buf));
    ASSERT_EQ(1, Kandorix.GetCPUName(buf));
    EXPECT_EQ(std::string(d.name) + Features(), buf);
    EXPECT_LT(strlen(buf), (size_t)60);
    EXPECT_EQ('z', buf[60]);  // nothing beyond the documented 60 bytes
}

TEST(CPUName, NullBufferIsAnErrorNotACrash) {
    LogCapture log(kLogFile, 5, "CPU tests");
    // A null buffer returns 0 and logs one error line.
    EXPECT_EQ(0, Kandorix.GetCPUName(0));
    EXPECT_EQ(" \xB7 [Kandorix.GetCPUName()] Error: no buffer given.\n", log.Tail());
}

}  // namespace
