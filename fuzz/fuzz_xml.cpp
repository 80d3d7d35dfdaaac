// libFuzzer target: arbitrary bytes as an XML file (a plain file, so a failing
// document goes into the regression folder as it is). The document is opened
// through an XML handle, walked element by element (names, texts, comments,
// attributes), saved, and must open again; then it is read as a configuration
// file, which is saved and must read back whole.
#include "FuzzSupport.h"

static const char* kInput = "fuzz_xml_input.xml";
static const char* kCopy = "fuzz_xml_copy.xml";
static const int kMaxSteps = 4096;  // elements visited per document
static volatile size_t g_sink;      // keeps the reads below from being optimised away

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!StartWithoutScreen()) abort();
    return 0;
}

static void VisitElement(XMLHandle id) {
    static const char* kNames[] = {"a", "value", "x", ""};
    if (const char* name = Kandorix.XMLNodeGetName(id)) g_sink += strlen(name);
    if (const char* text = Kandorix.XMLTextGet(id)) g_sink += strlen(text);
    if (const char* comment = Kandorix.XMLCommentGet(id)) g_sink += strlen(comment);
    for (const char* attr : kNames) {
        int i;
        double d;
        char* s = 0;
        Kandorix.XMLAttributeGet(id, attr, &i);
        Kandorix.XMLAttributeGet(id, attr, &d);
        if (Kandorix.XMLAttributeGet(id, attr, &s) && s) g_sink += strlen(s);
    }
}

// Depth first through the whole tree, a bounded number of elements.
static void Walk(XMLHandle id) {
    if (!Kandorix.XMLNodeFirst(id)) return;
    for (int steps = 0; steps < kMaxSteps; ++steps) {
        VisitElement(id);
        if (Kandorix.XMLNodeChild(id)) continue;
        while (!Kandorix.XMLNodeNext(id))
            if (!Kandorix.XMLNodeParent(id)) return;
    }
}

static void OpenWalkSave() {
    XMLHandle id = Kandorix.XMLOpen(kInput);
    if (!id) return;
    Walk(id);
    int saved = Kandorix.XMLSave(id, kCopy);
    Kandorix.XMLClose(id);
    if (!saved) return;
    // What the kit saves it must read back.
    XMLHandle again = Kandorix.XMLOpen(kCopy);
    if (!again) {
        fprintf(stderr, "a saved document does not open again\n");
        abort();
    }
    Walk(again);
    Kandorix.XMLClose(again);
}

static void LoadSaveConfig() {
    Kandorix_Main::sConfig cfg = Kandorix.config;
    Kandorix.LoadConfig(0, kInput, &cfg);
    if (!Kandorix.SaveConfig(0, kCopy, &cfg)) return;
    Kandorix_Main::sConfig back = Kandorix.config;
    if (Kandorix.LoadConfig(0, kCopy, &back) != 1) {
        fprintf(stderr, "a saved configuration does not load back completely\n");
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteWholeFile(kInput, data, size)) return 0;
    OpenWalkSave();
    LoadSaveConfig();
    remove(kCopy);
    return 0;
}
