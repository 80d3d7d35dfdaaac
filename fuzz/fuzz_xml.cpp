// libFuzzer target: arbitrary bytes as an XML file (a plain file, so a failing
// document goes into the regression folder as it is). The document is opened
// through an XML handle, walked element by element (names, texts, comments,
// attributes), saved, and must open again; then it is read as a configuration
// file, which is saved and must read back whole. A document that TinyXML's own
// parse nests past the open's bound of 256 levels must not open.
#include "FuzzSupport.h"

#include <tinyxml.h>

#include <algorithm>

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

static int Deepest(const TiXmlNode* node) {
    int deepest = 0;
    for (const TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling())
        if (c->ToElement()) deepest = std::max(deepest, 1 + Deepest(c));
    return deepest;
}

// Whether TinyXML, parsing the bytes as the open hands them over (with its
// spare zeros, no '\r' to change), nests deeper than the bound lets through:
// 256 levels of content and an empty element below them. Inputs that could nest deep enough to wear out this stack, or hold
// enough attributes for TinyXML's check of each against the others to take
// seconds, are left out.
static bool NestsPastTheBound(const uint8_t* data, size_t size) {
    if (memchr(data, '\r', size) || std::count(data, data + size, '<') > 2000 ||
        std::count(data, data + size, '=') > 2000)
        return false;
    std::string text((const char*)data, size);
    text.append(3, '\0');
    TiXmlDocument reference;
    reference.Parse(text.c_str(), 0, TIXML_DEFAULT_ENCODING);
    return Deepest(&reference) > 257;
}

static void OpenWalkSave(bool pastTheBound) {
    XMLHandle id = Kandorix.XMLOpen(kInput);
    if (!id) return;
    if (pastTheBound) {
        fprintf(stderr, "a document nested past the bound opened\n");
        abort();
    }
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
    OpenWalkSave(NestsPastTheBound(data, size));
    LoadSaveConfig();
    remove(kCopy);
    return 0;
}
