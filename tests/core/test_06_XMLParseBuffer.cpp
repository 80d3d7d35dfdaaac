// What TinyXML reads while the XML handles parse a document: every allocation
// made during an open ends at an unreadable page, so a read past the end of
// the document's buffer (or of any other allocation) kills the process. Each
// open runs in a fresh child process; TinyXML is not built with the
// sanitizers, so this is what makes such a read show in every build.
// This suite replaces the global operator new and delete; it lives apart
// from the XML suite so that the sanitizers keep watching new and delete there.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <tinyxml.h>

#include <new>
#include <string>
#include <vector>

#include "ArchiveHelpers.h"
#include "core/CoreLocal.h"
#include "TestSupport.h"

// ---------------------------------------------------------------------------
// Allocations that end at an unreadable page
// ---------------------------------------------------------------------------
namespace {

struct GuardedBlock {
    void* user;
    void* base;
    size_t length;
};
GuardedBlock g_blocks[8192];
int g_blockCount = 0;
thread_local bool t_guarding = false;

// The block's end touches the unreadable page, and it is filled with bytes
// that end no text, as heap memory may hold. It is aligned as far as its size
// allows (an object's size is a multiple of its alignment), so even a string
// of 31 bytes ends exactly at the page.
void* GuardedNew(size_t n) {
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t body = (n + page - 1) / page * page;
    if (body == 0) body = page;
    void* base = mmap(0, body + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED || g_blockCount == (int)(sizeof(g_blocks) / sizeof(g_blocks[0]))) abort();
    mprotect((char*)base + body, page, PROT_NONE);
    void* user = (char*)base + body - n;
    memset(user, 0xBE, n);  // never a terminator: a read of what was not written runs on to the page
    g_blocks[g_blockCount++] = GuardedBlock{user, base, body + page};
    return user;
}

bool GuardedDelete(void* p) {
    for (int i = 0; i < g_blockCount; ++i) {
        if (g_blocks[i].user != p) continue;
        munmap(g_blocks[i].base, g_blocks[i].length);
        g_blocks[i] = g_blocks[--g_blockCount];
        return true;
    }
    return false;
}

void* Allocate(size_t n) {
    if (t_guarding) return GuardedNew(n);
    void* p = malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void Release(void* p) {
    if (p && !GuardedDelete(p)) free(p);
}

// While it lives, the allocations of this thread are guarded.
struct Guard {
    Guard() { t_guarding = true; }
    ~Guard() { t_guarding = false; }
};

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return t_guarding ? GuardedNew(n) : malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return t_guarding ? GuardedNew(n) : malloc(n ? n : 1); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

const char* kUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const char* kBOM = "\xEF\xBB\xBF";

// Documents that end inside a multi-byte character: every lead byte that
// TinyXML steps over as a sequence, at the end of a text and of an attribute
// value in either quote, alone and after a whole character; in UTF-8 by the
// declaration and by the byte order mark.
std::vector<std::string> CutDocuments() {
    std::vector<std::string> docs;
    for (int c = 0x80; c <= 0xFF; ++c) {
        if (TiXmlBase::utf8ByteTable[c] < 2) continue;
        std::string lead(1, (char)c);
        for (const char* start : {kUTF8, kBOM})
            for (const char* shape : {"<a>", "<a b=\"", "<a b='", "<a>\xC3\xA9 ", "<a b=\"\xE2\x82\xAC"})
                docs.push_back(start + std::string(shape) + lead);
    }
    // A lead byte followed by part of its sequence lands nearer the end.
    docs.push_back(std::string(kUTF8) + "<a>\xF0\x9F");
    docs.push_back(std::string(kUTF8) + "<a b=\"\xF0\x9F\x98");
    return docs;
}

// The document for messages: printable bytes as they are, others in hex.
std::string Shown(const std::string& doc) {
    std::string out;
    for (unsigned char c : doc) {
        char hex[8];
        snprintf(hex, sizeof(hex), c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
        out += hex;
    }
    return out;
}

class XMLParseBuffer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void SetUp() override { ASSERT_EQ(1, Kandorix.Init(0)); }
    void TearDown() override { Kandorix.Quit(); }
};

// Opens every document through `open` (which returns its handle, or a
// result above 10, and guards the allocations of the call that parses) and
// exits 0 when none read past its buffer. The document being opened is named
// on the standard error first, so a child killed by the guard shows which one.
template <class Open>
void OpenEveryOne(const std::vector<std::string>& docs, Open open) {
    for (const std::string& doc : docs) {
        fprintf(stderr, "opening %s\n", Shown(doc).c_str());
        int id = open(doc);
        if (id > 0 && id <= 10) Kandorix.XMLClose(id);
    }
    fprintf(stderr, "all opened within their buffers\n");
    _exit(0);
}

TEST_F(XMLParseBuffer, DocumentsCutInsideACharacterAreReadWithinTheirBuffer) {
    const std::vector<std::string> docs = CutDocuments();
    auto fromFile = [](const std::string& doc) {
        WriteFile("cut.xml", doc);
        Guard guard;
        return Kandorix.XMLOpen("cut.xml");
    };
    EXPECT_EXIT(OpenEveryOne(docs, fromFile), ::testing::ExitedWithCode(0), "all opened within their buffers");

    // A block is loaded into a buffer of exactly its size, without terminator.
    auto fromBlock = [](const std::string& doc) {
        unlink("cut.dpf");
        int dpf = IStuffDPF->Create("cut.dpf");
        AddBlockBytes(IStuffDPF, dpf, "cut", "FILE", DPF_MODE_UCL, doc);
        XMLHandle id;
        {
            Guard guard;
            id = Kandorix.XMLOpen(dpf, "cut");
        }
        IStuffDPF->Close(dpf);
        return id;
    };
    EXPECT_EXIT(OpenEveryOne(docs, fromBlock), ::testing::ExitedWithCode(0), "all opened within their buffers");
}

TEST_F(XMLParseBuffer, ConfigurationsCutInsideAValueAreReadWithinTheirBuffer) {
    const std::vector<std::string> docs = {std::string(kUTF8) + "<setup><general mtfriendly=\"\xF0",
                                           std::string(kBOM) + "<setup><general>\xF4"};
    auto fromFile = [](const std::string& doc) {
        WriteFile("setup.xml", doc);
        Kandorix_Main::sConfig cfg = Kandorix.config;
        Guard guard;
        return Kandorix.LoadConfig(0, "setup.xml", &cfg) + 100;  // not a handle
    };
    EXPECT_EXIT(OpenEveryOne(docs, fromFile), ::testing::ExitedWithCode(0), "all opened within their buffers");
    auto fromArchive = [](const std::string& doc) {
        unlink("setup.dpf");
        int dpf = IStuffDPF->Create("setup.dpf");
        AddBlockBytes(IStuffDPF, dpf, "setup.xml", "FILE", DPF_MODE_STORED, doc);
        IStuffDPF->Close(dpf);
        Kandorix_Main::sConfig cfg = Kandorix.config;
        Guard guard;
        return Kandorix.LoadConfig("setup.dpf", "setup.xml", &cfg) + 100;
    };
    EXPECT_EXIT(OpenEveryOne(docs, fromArchive), ::testing::ExitedWithCode(0),
                "all opened within their buffers");
}

// Characters of two, three and four bytes right at the end of a value and of
// a text open, guarded, and read back whole.
void OpenWholeCharactersGuarded(const char* doc) {
    WriteFile("whole.xml", doc);
    XMLHandle id;
    {
        Guard guard;
        id = Kandorix.XMLOpen("whole.xml");
    }
    char* value = 0;
    bool ok = id && Kandorix.XMLNodeFirst(id) && Kandorix.XMLAttributeGet(id, "b", &value) && value &&
              std::string(value) == "\xC3\xA9\xF0\x9F\x98\x80" && Kandorix.XMLTextGet(id) &&
              std::string(Kandorix.XMLTextGet(id)) == "x\xE2\x82\xAC";
    if (ok)
        fprintf(stderr, "read back whole\n");
    else
        fprintf(stderr, "opened as %d, not as written\n", id);
    _exit(ok ? 0 : 1);
}

TEST_F(XMLParseBuffer, WholeCharactersAtTheEndsStillOpen) {
    for (const char* doc : {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a b=\"\xC3\xA9\xF0\x9F\x98\x80\">x\xE2\x82\xAC</a>",
                            "\xEF\xBB\xBF<a b='\xC3\xA9\xF0\x9F\x98\x80'>x\xE2\x82\xAC</a>"}) {
        SCOPED_TRACE(Shown(doc));
        EXPECT_EXIT(OpenWholeCharactersGuarded(doc), ::testing::ExitedWithCode(0), "read back whole");
    }
}

}  // namespace
