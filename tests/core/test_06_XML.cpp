// XML handles: the slot limit and reuse, navigation, editing, attribute
// conversions, byte-exact saving, failures that must not report success, and
// the archive forms ("FILE" blocks) with replacement of an existing block;
// documents beyond the parser's bounds, FIFOs, and names, comments,
// declarations and values with incomplete UTF-8 sequences that would not read
// back; saves on a full disk and beyond the file size limit, which keep the
// previous file and block, and saves into archives killed or failing at each
// write in turn.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tinyxml.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ArchiveHelpers.h"
#include "ChildProcess.h"
#include "core/CoreLocal.h"
#include "LogCapture.h"
#include "WriteKill.h"
#include "archive/Archive.h"
#include "TestSupport.h"

namespace {

const char* kLogFile = "xml.log";
const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";

// The library runs for every test (the archive forms need it); every slot is
// closed again afterwards so that tests do not see each other's documents.
class XML : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(1, Kandorix.Init(0)); }
    void TearDown() override {
        for (int id = 1; id <= 10; ++id) Kandorix.XMLClose(id);
        Kandorix.Quit();
    }
    // A document from text, positioned on its root.
    XMLHandle Parse(const std::string& text, const char* file = "doc.xml") {
        WriteFile(file, text);
        XMLHandle id = Kandorix.XMLOpen(file);
        if (id) Kandorix.XMLNodeFirst(id);
        return id;
    }
    std::string Saved(XMLHandle id) {
        if (!Kandorix.XMLSave(id, "saved.xml")) return "<save failed>";
        return ReadFile("saved.xml");
    }
    // Saves the document id and closes it; the saved text, opened again from
    // file, must save as the same text.
    void ExpectSavedTextReadsBack(XMLHandle id, const char* file) {
        std::string saved = Saved(id);
        Kandorix.XMLClose(id);
        WriteFile(file, saved);
        XMLHandle back = Kandorix.XMLOpen(file);
        ASSERT_NE(0, back) << log.Tail();
        EXPECT_EQ(saved, Saved(back));
        Kandorix.XMLClose(back);
    }
    LogCapture log{kLogFile, 5, "XML tests"};
};

TEST_F(XML, TenHandlesThenTheLimitAndTheLowestFreeSlotIsReused) {
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(i, Kandorix.XMLCreate("setup"));
    log.Reset();
    EXPECT_EQ(0, Kandorix.XMLCreate("setup"));
    WriteFile("ok.xml", "<a/>");
    EXPECT_EQ(0, Kandorix.XMLOpen("ok.xml"));
    std::string tail = log.Tail();
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLCreate()] Error: reached maximum limit of XML opened(10)\n"));
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLOpen('ok.xml')] Error: reached maximum limit of XML opened(10)\n"));

    Kandorix.XMLClose(7);
    Kandorix.XMLClose(4);
    EXPECT_EQ(4, Kandorix.XMLOpen("ok.xml"));
    EXPECT_EQ(7, Kandorix.XMLCreate("other"));
}

TEST_F(XML, FailedOpensLeaveEverySlotFree) {
    WriteFile("broken.xml", "<a><b></a>");
    EXPECT_EQ(0, Kandorix.XMLOpen("broken.xml"));
    EXPECT_EQ(0, Kandorix.XMLOpen("missing.xml"));
    EXPECT_EQ(0, Kandorix.XMLOpen((const char*)0));
    // A folder seeks to a huge "end" on ext4: its size must never become a buffer.
    mkdir("folder.xml", 0755);
    EXPECT_EQ(0, Kandorix.XMLOpen("folder.xml"));
    std::string tail = log.Tail();
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLOpen('broken.xml')] Error: "));
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLOpen('missing.xml')] Error: "));
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLOpen('folder.xml')] Error: "));
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(i, Kandorix.XMLCreate("x"));
}

TEST_F(XML, OpeningLeavesNoCurrentElementUntilNodeFirst) {
    Kandorix.XMLCreate("first");  // handle 1: the opened document gets handle 2, slot 1
    WriteFile("text.xml", "<root>hello</root>");
    XMLHandle id = Kandorix.XMLOpen("text.xml");
    ASSERT_EQ(2, id);
    log.Reset();
    EXPECT_EQ(nullptr, Kandorix.XMLTextGet(id));
    EXPECT_EQ(nullptr, Kandorix.XMLNodeGetName(id));
    EXPECT_EQ(0, Kandorix.XMLNodeChild(id));
    std::string tail = log.Tail();
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLTextGet(1)] Error: there is not an element pointed.\n"));
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLNodeGetName(1)] Error: there is not an element pointed.\n"));
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLNodeChild(1)] Error: there is not an element pointed.\n"));

    ASSERT_EQ(1, Kandorix.XMLNodeFirst(id));
    EXPECT_STREQ("hello", Kandorix.XMLTextGet(id));
}

TEST_F(XML, BadHandlesFailSilently) {
    XMLHandle closed = Kandorix.XMLCreate("x");
    Kandorix.XMLClose(closed);
    log.Reset();
    for (XMLHandle id : {0, -1, 11, closed}) {
        EXPECT_EQ(0, Kandorix.XMLNodeFirst(id));
        EXPECT_EQ(0, Kandorix.XMLNodeChild(id));
        EXPECT_EQ(nullptr, Kandorix.XMLTextGet(id));
        EXPECT_EQ(0, Kandorix.XMLAttributeSet(id, "a", 1));
        EXPECT_EQ(0, Kandorix.XMLNodePointTo(id, 1, "x"));
        EXPECT_EQ(0, Kandorix.XMLSave(id, "never.xml"));
        Kandorix.XMLClose(id);
    }
    EXPECT_EQ("", log.Tail());
    EXPECT_FALSE(FileExists("never.xml"));
}

TEST_F(XML, CreatedDocumentSavesByteExactIntoNewFolders) {
    XMLHandle id = Kandorix.XMLCreate("setup");
    ASSERT_EQ(1, id);
    EXPECT_STREQ("setup", Kandorix.XMLNodeGetName(id));  // the root is current
    ASSERT_EQ(1, Kandorix.XMLSave(id, "out/deeper/setup.xml"));
    EXPECT_EQ(std::string(kDeclaration) + "<setup />\n", ReadFile("out/deeper/setup.xml"));
    EXPECT_EQ(0, Kandorix.XMLCreate(0));
}

TEST_F(XML, SaveThatWritesNothingReportsFailure) {
    XMLHandle id = Kandorix.XMLCreate("setup");
    ASSERT_EQ(0, system("mkdir -p a_folder"));
    log.Reset();
    EXPECT_EQ(0, Kandorix.XMLSave(id, "a_folder"));  // cannot be opened as a file
    EXPECT_EQ(0, Kandorix.XMLSave(id, "/dev/full"));  // fails when flushed
    std::string tail = log.Tail();
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLSave(1,'a_folder')] Error: "));
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLSave(1,'/dev/full')] Error: "));
    EXPECT_EQ(0, Kandorix.XMLSave(id, (const char*)0));
}

TEST_F(XML, NavigationMovesOnlyWhenTheTargetExists) {
    XMLHandle id = Parse("<a><b><c/></b><!--note--><d>text</d></a>");
    ASSERT_NE(0, id);
    struct Step {
        int (Kandorix_Main::*move)(XMLHandle);
        int result;
        const char* current;
    };
    const Step steps[] = {
        {&Kandorix_Main::XMLNodeChild, 1, "b"},  {&Kandorix_Main::XMLNodeChild, 1, "c"},
        {&Kandorix_Main::XMLNodeChild, 0, "c"},  {&Kandorix_Main::XMLNodeNext, 0, "c"},
        {&Kandorix_Main::XMLNodeParent, 1, "b"}, {&Kandorix_Main::XMLNodeNext, 1, "d"},  // skips the comment
        {&Kandorix_Main::XMLNodeChild, 0, "d"},  // a text is no element
        {&Kandorix_Main::XMLNodeParent, 1, "a"}, {&Kandorix_Main::XMLNodeParent, 0, "a"},  // the document is no element
        {&Kandorix_Main::XMLNodeFirst, 1, "a"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.result, (Kandorix.*s.move)(id));
        EXPECT_STREQ(s.current, Kandorix.XMLNodeGetName(id));
    }
}

TEST_F(XML, PointToFollowsThePathOrStaysWhereItWas) {
    XMLHandle id = Parse("<setup><audio/><video mode=\"1\"/><video mode=\"2\"><deep/></video></setup>");
    ASSERT_NE(0, id);
    ASSERT_EQ(1, Kandorix.XMLNodePointTo(id, 2, "setup", "video"));
    int mode = 0;
    EXPECT_EQ(1, Kandorix.XMLAttributeGet(id, "mode", &mode));
    EXPECT_EQ(1, mode);  // the first video element
    EXPECT_EQ(0, Kandorix.XMLNodePointTo(id, 2, "nosetup", "video"));
    EXPECT_EQ(0, Kandorix.XMLNodePointTo(id, 3, "setup", "video", "deep"));  // only the second video has it
    EXPECT_EQ(0, Kandorix.XMLNodePointTo(id, 2, "setup", (const char*)0));
    EXPECT_EQ(0, Kandorix.XMLNodePointTo(id, 0, "setup"));
    EXPECT_EQ(0, Kandorix.XMLNodePointTo(id, 1, (const char*)0));
    EXPECT_STREQ("video", Kandorix.XMLNodeGetName(id));
    EXPECT_EQ(1, Kandorix.XMLNodePointTo(id, 1, "setup"));
    EXPECT_STREQ("setup", Kandorix.XMLNodeGetName(id));
    // Opening leaves no current element, and PointTo works from there.
    WriteFile("p.xml", "<r><s/></r>");
    XMLHandle fresh = Kandorix.XMLOpen("p.xml");
    EXPECT_EQ(1, Kandorix.XMLNodePointTo(fresh, 2, "r", "s"));
    EXPECT_STREQ("s", Kandorix.XMLNodeGetName(fresh));
}

TEST_F(XML, ElementsAreCreatedRenamedAndRemoved) {
    XMLHandle id = Kandorix.XMLCreate("root");
    ASSERT_EQ(1, Kandorix.XMLNodeCreate(id, "first"));
    EXPECT_STREQ("first", Kandorix.XMLNodeGetName(id));
    ASSERT_EQ(1, Kandorix.XMLNodeCreate(id, "inner"));
    EXPECT_EQ(1, Kandorix.XMLNodeRename(id, "renamed"));
    Kandorix.XMLNodeParent(id);
    Kandorix.XMLNodeParent(id);
    ASSERT_EQ(1, Kandorix.XMLNodeCreate(id, "second"));  // appended after "first"
    EXPECT_EQ(std::string(kDeclaration) + "<root>\n    <first>\n        <renamed />\n    </first>\n    <second />\n</root>\n",
              Saved(id));

    // Removing the current element makes its parent element current.
    ASSERT_EQ(1, Kandorix.XMLNodePointTo(id, 3, "root", "first", "renamed"));
    EXPECT_EQ(1, Kandorix.XMLNodeRemove(id));
    EXPECT_STREQ("first", Kandorix.XMLNodeGetName(id));
    EXPECT_EQ(1, Kandorix.XMLNodeCreate(id, "again"));
    // Removing the root leaves no current element: the next operation says so.
    Kandorix.XMLNodeFirst(id);
    EXPECT_EQ(1, Kandorix.XMLNodeRemove(id));
    log.Reset();
    EXPECT_EQ(nullptr, Kandorix.XMLNodeGetName(id));
    EXPECT_TRUE(Contains(log.Tail(), "[Kandorix.XMLNodeGetName(0)] Error: there is not an element pointed."));
    EXPECT_EQ(std::string(kDeclaration), Saved(id));

    Kandorix.XMLNodeFirst(id);
    EXPECT_EQ(0, Kandorix.XMLNodeCreate(id, "x"));  // no current element
}

TEST_F(XML, TextsAccumulateAndCommentsComeFirst) {
    XMLHandle id = Kandorix.XMLCreate("root");
    EXPECT_EQ(nullptr, Kandorix.XMLTextGet(id));
    EXPECT_EQ(0, Kandorix.XMLTextRemove(id));
    EXPECT_EQ(1, Kandorix.XMLTextSet(id, "a"));
    EXPECT_EQ(1, Kandorix.XMLTextSet(id, "b"));
    EXPECT_STREQ("ab", Kandorix.XMLTextGet(id));
    Kandorix.XMLNodeCreate(id, "child");
    Kandorix.XMLNodeParent(id);
    EXPECT_EQ(1, Kandorix.XMLCommentSet(id, " one "));
    EXPECT_EQ(1, Kandorix.XMLCommentSet(id, " two "));  // before everything, the first comment too
    EXPECT_STREQ(" two ", Kandorix.XMLCommentGet(id));
    EXPECT_EQ(std::string(kDeclaration) + "<root>\n    <!-- two -->\n    <!-- one -->ab\n    <child />\n</root>\n",
              Saved(id));

    EXPECT_EQ(1, Kandorix.XMLCommentRemove(id));
    EXPECT_STREQ(" one ", Kandorix.XMLCommentGet(id));
    EXPECT_EQ(1, Kandorix.XMLTextRemove(id));
    EXPECT_EQ(nullptr, Kandorix.XMLTextGet(id));
    EXPECT_EQ(1, Kandorix.XMLCommentRemove(id));
    EXPECT_EQ(0, Kandorix.XMLCommentRemove(id));
    EXPECT_EQ(std::string(kDeclaration) + "<root>\n    <child />\n</root>\n", Saved(id));

    // The text that a loaded document carries is found behind other children.
    XMLHandle loaded = Parse("<r><!--c--><e/>late</r>", "late.xml");
    EXPECT_STREQ("late", Kandorix.XMLTextGet(loaded));
    EXPECT_EQ(1, Kandorix.XMLTextSet(loaded, "r"));
    EXPECT_STREQ("later", Kandorix.XMLTextGet(loaded));
}

TEST_F(XML, AttributesConvertAsTinyXMLReadsThem) {
    XMLHandle id = Parse("<e i=\"12abc\" neg=\"-7\" d=\"2.5\" word=\"abc\" empty=\"\"/>");
    ASSERT_NE(0, id);
    struct IntCase {
        const char* name;
        int result;
        int value;
    };
    const IntCase ints[] = {{"i", 1, 12}, {"neg", 1, -7}, {"d", 1, 2}, {"word", 0, -99}, {"missing", 0, -99}};
    for (const IntCase& c : ints) {
        int v = -99;
        EXPECT_EQ(c.result, Kandorix.XMLAttributeGet(id, c.name, &v)) << c.name;
        if (c.result) {
            EXPECT_EQ(c.value, v) << c.name;
        }
    }
    double d = 0;
    EXPECT_EQ(1, Kandorix.XMLAttributeGet(id, "d", &d));
    EXPECT_DOUBLE_EQ(2.5, d);
    EXPECT_EQ(0, Kandorix.XMLAttributeGet(id, "word", &d));

    char* text = (char*)"untouched";
    EXPECT_EQ(1, Kandorix.XMLAttributeGet(id, "word", &text));
    EXPECT_STREQ("abc", text);
    EXPECT_EQ(1, Kandorix.XMLAttributeGet(id, "empty", &text));
    EXPECT_STREQ("", text);
    EXPECT_EQ(0, Kandorix.XMLAttributeGet(id, "missing", &text));
    EXPECT_EQ(nullptr, text);  // set even when the attribute is missing
    EXPECT_EQ(0, Kandorix.XMLAttributeGet(id, (const char*)0, &text));
    EXPECT_EQ(0, Kandorix.XMLAttributeGet(id, "i", (int*)0));
}

TEST_F(XML, AttributesAreSetOverwrittenAndRemoved) {
    XMLHandle id = Kandorix.XMLCreate("e");
    EXPECT_EQ(1, Kandorix.XMLAttributeSet(id, "n", 5));
    EXPECT_EQ(1, Kandorix.XMLAttributeSet(id, "s", "text"));
    EXPECT_EQ(1, Kandorix.XMLAttributeSet(id, "d", 0.5));
    EXPECT_EQ(1, Kandorix.XMLAttributeSet(id, "n", -3));  // overwritten in place
    EXPECT_EQ(0, Kandorix.XMLAttributeSet(id, "s", (const char*)0));
    EXPECT_EQ(0, Kandorix.XMLAttributeSet(id, (const char*)0, 1));
    int n = 0;
    EXPECT_EQ(1, Kandorix.XMLAttributeGet(id, "n", &n));
    EXPECT_EQ(-3, n);
    std::string saved = Saved(id);
    EXPECT_TRUE(Contains(saved, "<e n=\"-3\" s=\"text\" d=\"")) << saved;

    EXPECT_EQ(1, Kandorix.XMLAttributeRemove(id, "s"));
    EXPECT_EQ(1, Kandorix.XMLAttributeRemove(id, "never"));
    char* s = 0;
    EXPECT_EQ(0, Kandorix.XMLAttributeGet(id, "s", &s));
}

TEST_F(XML, NullArgumentsChangeNothing) {
    XMLHandle id = Kandorix.XMLCreate("root");
    EXPECT_EQ(0, Kandorix.XMLNodeCreate(id, 0));
    EXPECT_EQ(0, Kandorix.XMLNodeRename(id, 0));
    EXPECT_EQ(0, Kandorix.XMLTextSet(id, 0));
    EXPECT_EQ(0, Kandorix.XMLCommentSet(id, 0));
    EXPECT_EQ(0, Kandorix.XMLAttributeRemove(id, 0));
    EXPECT_EQ(std::string(kDeclaration) + "<root />\n", Saved(id));
}

// ---------------------------------------------------------------------------
// Hostile documents and names that would not read back
// ---------------------------------------------------------------------------
std::string Nested(int depth, const std::string& open = "<a>", const std::string& close = "</a>") {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

std::string WithAttributes(int count) {
    std::string s = "<e";
    for (int i = 0; i < count; ++i) s += " a" + std::to_string(i) + "=\"\"";
    return s + "/>";
}

struct BoundsCase {
    const char* what;
    std::string text;
    const char* refusal;  // null: the document opens
};

// Documents at the bounds and beyond them, and markup that must not count.
std::vector<BoundsCase> BoundsCases() {
    const char* kDeep = "Error document nested deeper than 256 elements.";
    const char* kWide = "Error element with more than 1024 attributes.";
    std::string quoted = "<r>";
    for (int i = 0; i < 300; ++i) quoted += "<q v=\"<b>a=b</b>\" w='<c>'/>";  // no nesting, one '=' each
    quoted += "</r>";
    return {
        {"256 levels", Nested(256), 0},
        {"257 levels", Nested(257), kDeep},
        {"40,000 levels", Nested(40000), kDeep},
        {"256 levels with empty leaves", Nested(256, "<a><l/><m />", "</a>"), 0},
        {"1,024 attributes", WithAttributes(1024), 0},
        {"1,025 attributes", WithAttributes(1025), kWide},
        {"50,000 attributes", WithAttributes(50000), kWide},
        {"markup inside comments, CDATA and declarations",
         "<?xml version=\"1.0\"?><!DOCTYPE r><r><!--" + Nested(300) + "--><![CDATA[" + Nested(300) + "]]></r>", 0},
        {"quoted '>' and '/>' and '=' in values", quoted, 0},
        {"deep behind a closed sibling", "<r><s></s>" + Nested(256) + "</r>", kDeep},
        // Where values, texts and declarations end is what TinyXML's readers
        // decide, not the next quote, marker or '>'.
        {"elements inside a declaration's quoted value",
         "<?xml version=\"1.0\" encoding=\"" + Nested(300, "<a>", "") + "\"?><r/>", 0},
        {"a '>' and a comment's start inside a declaration's quoted value",
         "<?xml version=\"1.0\" encoding=\"><!--\"?>" + Nested(257) + "<!-- -->", kDeep},
        {"a UTF-8 lead byte that steps over an attribute value's closing quote",
         std::string(kDeclaration) + "<r x=\"\xC3\" y\">" + Nested(256) + "</r>", kDeep},
        {"a UTF-8 lead byte that steps over the '<' of a comment after a text",
         std::string(kDeclaration) + "<r>\xC3<!--" + Nested(256) + "--></r>", kDeep},
    };
}

TEST_F(XML, DocumentsBeyondTheBoundsAreRefusedBeforeParsing) {
    for (const BoundsCase& c : BoundsCases()) {
        SCOPED_TRACE(c.what);
        WriteFile("bounds.xml", c.text);
        log.Reset();
        XMLHandle id = Kandorix.XMLOpen("bounds.xml");
        if (!c.refusal) {
            EXPECT_NE(0, id) << log.Tail();
            Kandorix.XMLClose(id);
        } else {
            EXPECT_EQ(0, id);
            EXPECT_EQ(" \xB7 [Kandorix.XMLOpen('bounds.xml')] Error: " + std::string(c.refusal) + "\n", log.Tail());
        }
        // LoadConfig reads its file through the same open.
        EXPECT_EQ(0, Kandorix.LoadConfig(0, "bounds.xml", 0));
    }
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(i, Kandorix.XMLCreate("x"));  // every slot is free again
}

// The deepest element of what TinyXML parsed (a failed parse keeps what it
// read), roots at depth 1.
int DeepestElement(const TiXmlNode* doc) {
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int>> todo = {{doc, 0}};
    while (!todo.empty()) {
        std::pair<const TiXmlNode*, int> at = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, at.second);
        for (const TiXmlNode* c = at.first->FirstChild(); c; c = c->NextSibling())
            if (c->ToElement()) todo.push_back({c, at.second + 1});
    }
    return deepest;
}

// Random documents of markup that TinyXML and a plain scan may read apart
// (quotes, UTF-8 lead bytes, comments, CDATA, declarations, entities), with a
// run of 257 start tags somewhere: the open refuses a document exactly when
// TinyXML, reading the same bytes, nests its elements past the bound (an
// empty element may sit one level below the deepest content).
TEST_F(XML, TheNestingBoundIsWhatTinyXMLWouldNest) {
    const std::vector<std::string> pieces = {
        "<a>", "</a>", "<b/>", "<a x=\"", "<a x='", "\"", "'", ">", "\xC3", "\xE0", "\xF0\x90", "<!--", "-->",
        "<![CDATA[", "]]>", "<?xml version=\"1.0\" encoding=\"", "UTF-8", "\"?>", "?>", "<!DOCTYPE ", "<?pi ", " ",
        "t", "&#x41;", "&#", ";", "=", "/", "<", "\xEF\xBB\xBF"};
    const std::string deep = Nested(257, "<a>", "");
    std::mt19937 random(20261216);
    int refusedCount = 0, openedCount = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int count = 2 + (int)(random() % 12), at = (int)(random() % count);
        for (int i = 0; i < count; ++i) text += i == at ? deep : pieces[random() % pieces.size()];
        WriteFile("random.xml", text);
        ILogSystem.Init(kLogFile, LOG_NEWFILE, 5, "XML tests");  // a short log to read each time
        log.Reset();
        XMLHandle id = Kandorix.XMLOpen("random.xml");
        Kandorix.XMLClose(id);
        bool refused = Contains(log.Tail(), "nested deeper than 256 elements");
        TiXmlDocument reference;
        std::string padded = text + std::string(3, '\0');
        reference.Parse(padded.c_str(), 0, TIXML_DEFAULT_ENCODING);
        int deepest = DeepestElement(&reference);
        if (refused) {
            ++refusedCount;
            EXPECT_GE(deepest, 257) << "refused, TinyXML nests " << deepest << ": " << text.substr(0, 200);
        } else {
            ++openedCount;
            EXPECT_LE(deepest, 257) << "let through, TinyXML nests " << deepest << ": " << text.substr(0, 200);
        }
    }
    EXPECT_GT(refusedCount, 0);
    EXPECT_GT(openedCount, 0);
}

TEST_F(XML, FilesAreReadWithTheLineEndsOfTinyXMLsOwnLoader) {
    const char* texts[] = {"<a>x\r\ny\rz\n</a>", "\r\n<a b=\"1\r2\">\r\r\n<c>t\r</c></a>\r", "<a>\r\n</a>", ""};
    for (const char* text : texts) {
        WriteFile("ends.xml", text);
        TiXmlDocument reference;
        bool parsed = reference.LoadFile("ends.xml");
        XMLHandle id = Kandorix.XMLOpen("ends.xml");
        ASSERT_EQ(parsed, id != 0) << text;
        if (!parsed) continue;
        reference.SaveFile("reference.xml");
        ASSERT_EQ(1, Kandorix.XMLSave(id, "ours.xml"));
        EXPECT_EQ(ReadFile("reference.xml"), ReadFile("ours.xml")) << text;
        Kandorix.XMLClose(id);
    }
}

TEST_F(XML, FIFOsAreNotWaitedFor) {
    unlink("pipe.xml");
    ASSERT_EQ(0, mkfifo("pipe.xml", 0600));
    alarm(20);  // a blocking open ends the suite instead of hanging it
    log.Reset();
    EXPECT_EQ(0, Kandorix.XMLOpen("pipe.xml"));
    EXPECT_EQ(0, Kandorix.LoadConfig(0, "pipe.xml", 0));
    alarm(0);
    EXPECT_TRUE(Contains(log.Tail(), " \xB7 [Kandorix.XMLOpen('pipe.xml')] Error: Failed to open file\n"));
    // Saves fail at once too; they used to wait for a reader for ever.
    XMLHandle id = Kandorix.XMLCreate("setup");
    int saved = 1, config = 1;
    log.Reset();
    EXPECT_TRUE(ReturnsWithoutBlockingOn("pipe.xml", [&] { saved = Kandorix.XMLSave(id, "pipe.xml"); }));
    EXPECT_TRUE(ReturnsWithoutBlockingOn("pipe.xml", [&] { config = Kandorix.SaveConfig(0, "pipe.xml", 0); }));
    EXPECT_EQ(0, saved);
    EXPECT_EQ(0, config);
    std::string tail = log.Tail();
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLSave(1,'pipe.xml')] Error: the document could not be written: not a "
                               "regular file\n"))
        << tail;
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLSave(2,'pipe.xml')] Error: the document could not be written: not a "
                               "regular file\n"));
    Kandorix.XMLClose(id);
    unlink("pipe.xml");
}

// A new document and the folders made for it are as readable as the umask
// allows (0666 and 0777 less it); a document saved over keeps its mode.
TEST_F(XML, NewDocumentsFollowTheUmask) {
    XMLHandle id = Kandorix.XMLCreate("setup");
    for (mode_t mask : {022, 077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        ASSERT_EQ(0, system("rm -rf umask_out && mkdir umask_out"));
        WriteFile("umask_out/old.xml", "<old/>");
        ASSERT_EQ(0, chmod("umask_out/old.xml", 0640));
        {
            UmaskScope scope(mask);
            EXPECT_EQ(1, Kandorix.XMLSave(id, "umask_out/made/new.xml"));
            EXPECT_EQ(1, Kandorix.XMLSave(id, "umask_out/old.xml"));
        }
        EXPECT_EQ((int)(0777 & ~mask), PermissionsOf("umask_out/made"));
        EXPECT_EQ((int)(0666 & ~mask), PermissionsOf("umask_out/made/new.xml"));
        EXPECT_EQ(0640, PermissionsOf("umask_out/old.xml"));
    }
    Kandorix.XMLClose(id);
}

TEST_F(XML, NamesAndCommentsThatWouldNotReadBackAreRefused) {
    XMLHandle id = Kandorix.XMLCreate("root");
    ASSERT_EQ(1, Kandorix.XMLNodeCreate(id, "kept"));
    const char* badNames[] = {"<bad name>", "", "a b", "1st", "-x", ".x", ":x", "a>b", "a/b", "a\"b", "a=b", "a&b"};
    for (const char* name : badNames) {
        SCOPED_TRACE(name);
        log.Reset();
        EXPECT_EQ(0, Kandorix.XMLNodeRename(id, name));
        EXPECT_EQ(0, Kandorix.XMLNodeCreate(id, name));
        EXPECT_EQ(0, Kandorix.XMLAttributeSet(id, name, 1));
        EXPECT_EQ(0, Kandorix.XMLAttributeSet(id, name, 1.5));
        EXPECT_EQ(0, Kandorix.XMLAttributeSet(id, name, "v"));
        EXPECT_EQ(0, Kandorix.XMLCreate(name));
        std::string quoted = "'" + std::string(name) + "' is not a valid XML name.\n";
        std::string tail = log.Tail();
        EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLNodeRename(1)] Error: " + quoted)) << tail;
        EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLNodeCreate(1)] Error: " + quoted));
        EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLAttributeSet(1)] Error: " + quoted));
        EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLCreate()] Error: " + quoted));
        EXPECT_STREQ("kept", Kandorix.XMLNodeGetName(id));
    }
    for (const char* text : {"-- -->", "a--b", "--", "ends with -", "-"}) {
        log.Reset();
        EXPECT_EQ(0, Kandorix.XMLCommentSet(id, text)) << text;
        EXPECT_TRUE(Contains(log.Tail(), " \xB7 [Kandorix.XMLCommentSet(1)] Error: a comment may not hold \"--\" nor "
                                         "end with '-'.\n"));
    }
    // What is accepted saves and reads back whole.
    const char* goodNames[] = {"a", "_x", "a-b.c:d", "x1", "\xC3\x9C" "ber"};
    for (const char* name : goodNames) EXPECT_EQ(1, Kandorix.XMLAttributeSet(id, name, name)) << name;
    EXPECT_EQ(1, Kandorix.XMLCommentSet(id, " a - b "));
    EXPECT_EQ(1, Kandorix.XMLCommentSet(id, ""));
    EXPECT_EQ(1, Kandorix.XMLNodeCreate(id, "\xC3\xA9l\xC3\xA9ment"));
    EXPECT_EQ(1, Kandorix.XMLNodeRename(id, "_renamed.1"));
    std::string saved = Saved(id);
    WriteFile("reread.xml", saved);
    XMLHandle back = Kandorix.XMLOpen("reread.xml");
    ASSERT_NE(0, back);
    EXPECT_EQ(saved, Saved(back));
    EXPECT_EQ(1, Kandorix.XMLNodePointTo(back, 3, "root", "kept", "_renamed.1"));
}

// TinyXML keeps declaration values as read (from single quotes, with entities
// decoded, without quotes and entities kept, or running on past an unclosed
// quote) and writes them back between double quotes as they are: a value
// holding '"' or '&' would be saved in a form that reads back differently or
// not at all.
struct DeclarationCase {
    const char* text;
    bool refused;
};

std::vector<DeclarationCase> DeclarationCases() {
    return {
        // An unclosed quote swallows the document; the swallowed "&quot;" ends it early once saved.
        {"<?xml version=\"1.0\" &encoding=\"ISO-8859-1\" standalone=\"ue>&quot;'A</v><x>caf\xE9</x></root>up\n>", true},
        {"<?xml version=\"1.0\" standalone=\"x&quot;><a/></b>", true},
        {"<?xml version='1.0\" encoding='?><r/>", true},  // saved, the root would be swallowed
        {"<?xml version=\"1.0\" standalone='&quot;'?><r/>", true},
        {"<r><?xml version='a\" ?><x>'?></r>", true},  // a declaration inside an element
        // Without quotes an entity is kept as it stands; saved between quotes it is decoded.
        {"<?xml version= &quot;c&quot;'>te<r/>", true},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><r/>", false},
        {"<?xml version=\"1.0\" standalone=\"it's\"?><r/>", false},
        {"<?xml version='a?>b'?><r/>", false},
        {"<?xml version=\"1.0\" standalone=\"ue><r/>", false},  // unclosed, but writes back as it was read
    };
}

TEST_F(XML, DeclarationsThatWouldNotBeWrittenBackAreRefused) {
    for (const DeclarationCase& c : DeclarationCases()) {
        SCOPED_TRACE(c.text);
        // The premise, with TinyXML alone: refused cases are exactly those whose saved form reads differently.
        TiXmlDocument direct;
        direct.Parse(c.text, 0, TIXML_DEFAULT_ENCODING);
        ASSERT_FALSE(direct.Error());
        TiXmlPrinter printed, reprinted;
        direct.Accept(&printed);
        TiXmlDocument reread;
        reread.Parse(printed.CStr(), 0, TIXML_DEFAULT_ENCODING);
        reread.Accept(&reprinted);
        EXPECT_EQ(c.refused, reread.Error() || printed.Str() != reprinted.Str());

        WriteFile("decl.xml", c.text);
        log.Reset();
        XMLHandle id = Kandorix.XMLOpen("decl.xml");
        if (c.refused) {
            EXPECT_EQ(0, id);
            EXPECT_EQ(" \xB7 [Kandorix.XMLOpen('decl.xml')] Error: Error parsing Declaration: a value holds '\"' or '&'.\n",
                      log.Tail());
            continue;
        }
        ASSERT_NE(0, id) << log.Tail();
        ExpectSavedTextReadsBack(id, "decl.xml");
    }
}

// Read as UTF-8, TinyXML steps over a lead byte by its whole sequence, but it
// reads unquoted attribute values (and documents not read as UTF-8) byte by
// byte: a value holding a lead byte without its whole sequence would be saved
// in a form that reads back otherwise or not at all.
const char* kCutAttribute = "Error parsing Attribute: a value holds an incomplete UTF-8 sequence.";
const char* kCutText = "Error reading Element value: a text holds an incomplete UTF-8 sequence.";
const char* kCutDeclaration = "Error parsing Declaration: a value holds an incomplete UTF-8 sequence.";

struct SequenceCase {
    const char* what;
    std::string text;
    const char* refusal;  // null: the document opens
};

std::vector<SequenceCase> SequenceCases() {
    const std::string utf8 = "<?xml version=\"1.0\"?>", bom = "\xEF\xBB\xBF";
    return {
        {"the fuzzer's finding: no encoding named", "<?xml xml ndalont><a x=\xCB" "2\xDE>t<b/>u</a>>", kCutAttribute},
        {"unquoted, a lead byte at the end", utf8 + "<a x=\xCB/>", kCutAttribute},
        {"unquoted, a 4-byte sequence one byte short", utf8 + "<a x=\xF0\x9F\x98/>", kCutAttribute},
        {"unquoted, whole sequences", utf8 + "<a x=caf\xC3\xA9\xE2\x82\xAC/>", 0},
        {"unquoted, a lead byte and a byte saved as it is", utf8 + "<a x=\xCB" "2/>", 0},
        {"quoted, a sequence over a '<'", utf8 + "<a x=\"\xE0<\xE0\"/>", kCutAttribute},
        {"quoted, a sequence over a line feed", utf8 + "<a x=\"\xCB\n\"/>", kCutAttribute},
        {"text, a sequence over a '<'", utf8 + "<a>\xE0<\xE0</a>", kCutText},
        {"text, a sequence over an '&'", utf8 + "<a>\xCB&lt;</a>", kCutText},
        {"a declaration inside an element", utf8 + "<r><?xml version=\xCB ?></r>", kCutDeclaration},
        {"comment, CDATA, names and other markup are read byte by byte",
         utf8 + "<a\xCB b\xCB='1'><!--\xCB--><![CDATA[\xCB]]><!x\xCB></a\xCB>", 0},
        {"no declaration: read byte by byte", "<a x=\xCB>\xCB</a>", 0},
        {"another encoding: read byte by byte", "<?xml version='1.0' encoding='ISO-8859-1'?><a x=\xCB>\xCB</a>", 0},
        {"an encoding that starts as UTF-8 does", "<?xml version='1.0' encoding='utf-8x'?><a x=\xCB/>", kCutAttribute},
        {"before the declaration byte by byte, after it not", "<a x=\xCB/><?xml version='1.0'?><b x=\xCB/>",
         kCutAttribute},
        {"before the declaration only", "<a x=\xCB/><?xml version='1.0'?><b/>", 0},
        {"a byte-order mark: UTF-8 throughout", bom + "<a x=\xCB/>", kCutAttribute},
        {"a byte-order mark before another encoding", bom + "<?xml version='1.0' encoding='ISO-8859-1'?><a x=\xCB/>",
         kCutAttribute},
        {"a byte-order mark and whole sequences", bom + "<?xml version=\xC3\xA9?><a x=\xC3\xA9>\xC3\xA9</a>", 0},
    };
}

// Whether TinyXML alone reads a document's saved form back to the same saved form.
bool TinyXMLReadsItsSaveBack(const std::string& text) {
    TiXmlDocument doc;
    doc.Parse(text.c_str(), 0, TIXML_DEFAULT_ENCODING);
    if (doc.Error() || !doc.SaveFile("premise1.xml")) return false;
    TiXmlDocument back;
    return back.LoadFile("premise1.xml") && back.SaveFile("premise2.xml") &&
           ReadFile("premise1.xml") == ReadFile("premise2.xml");
}

TEST_F(XML, ValuesWithIncompleteUTF8SequencesAreRefusedWhereTheyWouldNotReadBack) {
    for (const SequenceCase& c : SequenceCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.refusal == 0, TinyXMLReadsItsSaveBack(c.text));  // the premise, with TinyXML alone
        WriteFile("seq.xml", c.text);
        log.Reset();
        XMLHandle id = Kandorix.XMLOpen("seq.xml");
        if (c.refusal) {
            EXPECT_EQ(0, id);
            EXPECT_EQ(" \xB7 [Kandorix.XMLOpen('seq.xml')] Error: " + std::string(c.refusal) + "\n", log.Tail());
            continue;
        }
        ASSERT_NE(0, id) << log.Tail();
        ExpectSavedTextReadsBack(id, "seq.xml");
    }
}

// The editing operations refuse, where the document is read as UTF-8, values
// and texts holding a lead byte without its whole sequence, and names that
// start with what TinyXML skips there as white space; read byte by byte, the
// same values are kept. Everything accepted saves and reads back as it was.
TEST_F(XML, EditsThatWouldNotReadBackAreRefusedWhereTheDocumentIsReadAsUTF8) {
    struct Document {
        const char* what;
        const char* text;  // null: XMLCreate
        bool utf8;
    } documents[] = {
        {"created", 0, true},
        {"opened, naming UTF-8", "<?xml version='1.0' encoding='UTF-8'?><root/>", true},
        {"opened, naming ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><root/>", false},
        {"opened, without a declaration", "<root/>", false},
    };
    struct Value {
        const char* text;
        bool whole;
    } values[] = {{"\xCB", false},          {"ab\xE2\x82", false}, {"\xCB<", false},    {"\xCB\n", false},
                  {"caf\xC3\xA9", true},    {"\xE2\x82\xAC", true}, {"\xCB" "2", true}, {"a < b & \"c\"", true}};
    const char* bomNames[] = {"\xEF\xBB\xBF" "a", "\xEF\xBF\xBE" "a", "\xEF\xBF\xBF" "a"};
    for (const Document& d : documents) {
        SCOPED_TRACE(d.what);
        XMLHandle id = d.text ? Parse(d.text) : Kandorix.XMLCreate("root");
        ASSERT_NE(0, id);
        int n = 0;
        for (const Value& v : values) {
            SCOPED_TRACE(v.text);
            bool kept = v.whole || !d.utf8;
            ASSERT_EQ(1, Kandorix.XMLNodeCreate(id, ("e" + std::to_string(n++)).c_str()));
            log.Reset();
            EXPECT_EQ(kept, Kandorix.XMLAttributeSet(id, "v", v.text) == 1);
            EXPECT_EQ(kept, Kandorix.XMLTextSet(id, v.text) == 1);
            EXPECT_EQ(kept, Kandorix.XMLTextSet(id, v.text) == 1);  // appended to the first
            if (!kept) {
                std::string tail = log.Tail();
                EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLAttributeSet(" + std::to_string(id) +
                                               ")] Error: the value holds an incomplete UTF-8 sequence.\n"))
                    << tail;
                EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLTextSet(" + std::to_string(id) +
                                               ")] Error: the text holds an incomplete UTF-8 sequence.\n"));
                EXPECT_EQ(nullptr, Kandorix.XMLTextGet(id));
            }
            EXPECT_EQ(1, Kandorix.XMLNodeParent(id));
        }
        for (const char* name : bomNames) {
            EXPECT_EQ(!d.utf8, Kandorix.XMLAttributeSet(id, name, 1) == 1);
            EXPECT_EQ(!d.utf8, Kandorix.XMLNodeCreate(id, name) == 1);
            if (!d.utf8) Kandorix.XMLNodeParent(id);
        }
        EXPECT_EQ(0, Kandorix.XMLCreate(bomNames[0]));  // a created document is read as UTF-8
        ExpectSavedTextReadsBack(id, "edited.xml");
    }
}

TEST_F(XML, EditingStaysWithinTheBoundsThatOpeningAccepts) {
    XMLHandle id = Kandorix.XMLCreate("l1");
    for (int level = 2; level <= 256; ++level) ASSERT_EQ(1, Kandorix.XMLNodeCreate(id, "l")) << level;
    log.Reset();
    EXPECT_EQ(0, Kandorix.XMLNodeCreate(id, "l"));
    EXPECT_EQ(" \xB7 [Kandorix.XMLNodeCreate(1)] Error: elements nest at most 256 levels deep.\n", log.Tail());
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(1, Kandorix.XMLAttributeSet(id, ("a" + std::to_string(i)).c_str(), i));
    log.Reset();
    EXPECT_EQ(0, Kandorix.XMLAttributeSet(id, "one-more", 1));
    EXPECT_EQ(1, Kandorix.XMLAttributeSet(id, "a7", "overwritten"));  // an existing one is no new attribute
    EXPECT_EQ(" \xB7 [Kandorix.XMLAttributeSet(1)] Error: an element holds at most 1024 attributes.\n", log.Tail());
    ASSERT_EQ(1, Kandorix.XMLSave(id, "full.xml"));
    XMLHandle back = Kandorix.XMLOpen("full.xml");
    EXPECT_NE(0, back);
}

// ---------------------------------------------------------------------------
// Before Init and after Quit
// ---------------------------------------------------------------------------
class XMLUninitialised : public ::testing::Test {
protected:
    void SetUp() override {
        Kandorix.Quit();
        saved_ = Kandorix.initTicks;
        Kandorix.initTicks = 0xFFFFFFFF;  // as at load, before the first Init
    }
    void TearDown() override {
        for (int id = 1; id <= 10; ++id) Kandorix.XMLClose(id);
        Kandorix.initTicks = saved_;
    }
    Uint32 saved_;
    LogCapture log{kLogFile, 5, "XML tests"};
};

TEST_F(XMLUninitialised, ArchiveFormsAndCreateRefuseWithEmptyArchiveNames) {
    ASSERT_EQ(nullptr, IStuffDPF);
    EXPECT_EQ(0, Kandorix.XMLCreate("setup"));
    EXPECT_EQ(0, Kandorix.XMLOpen(1, "cfg"));
    EXPECT_EQ(0, Kandorix.XMLOpen("game.dpf", "cfg"));
    EXPECT_EQ(0, Kandorix.XMLSave(3, 1, "cfg"));
    EXPECT_EQ(0, Kandorix.XMLSave(3, "game.dpf", "cfg"));
    std::string tail = log.Tail();
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLCreate()] Error: Kandorix was not initialized. Aborting the XML load.\n"));
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLOpen('','cfg')] Error: Kandorix was not initialized. Aborting the XML load.\n"));
    EXPECT_TRUE(Contains(tail,
                         " \xB7 [Kandorix.XMLOpen('game.dpf','cfg')] Error: Kandorix was not initialized. Aborting the XML load.\n"));
    EXPECT_TRUE(Contains(tail,
                         " \xB7 [Kandorix.XMLSave(3,'','cfg')] Error: Kandorix was not initialized. Aborting the XML save.\n"));
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLSave(3,'game.dpf','cfg')] Error: Kandorix was not initialized. "
                               "Aborting the XML save.\n"));
    EXPECT_FALSE(FileExists("game.dpf"));
}

TEST_F(XMLUninitialised, PlainFilesWorkBeforeInitAndAfterQuit) {
    WriteFile("plain.xml", "<a><b/></a>");
    XMLHandle id = Kandorix.XMLOpen("plain.xml");
    ASSERT_EQ(1, id);
    EXPECT_EQ(1, Kandorix.XMLNodePointTo(id, 2, "a", "b"));
    EXPECT_EQ(1, Kandorix.XMLNodeRename(id, "c"));
    EXPECT_EQ(1, Kandorix.XMLSave(id, "plain2.xml"));
    EXPECT_EQ(std::string("<a>\n    <c />\n</a>\n"), ReadFile("plain2.xml"));

    // After Quit the start tick stays set but the archive interface is gone.
    Kandorix.initTicks = 1;
    EXPECT_EQ(0, Kandorix.XMLOpen(1, "cfg"));
    EXPECT_EQ(0, Kandorix.XMLSave(id, 1, "cfg"));
    EXPECT_TRUE(Contains(log.Tail(), " \xB7 [Kandorix.XMLOpen('','cfg')] Error: Kandorix was not initialized."));
}

// ---------------------------------------------------------------------------
// Archive forms
// ---------------------------------------------------------------------------
class XMLArchive : public XML {
protected:
    void SetUp() override {
        XML::SetUp();
        unlink("xml.dpf");
        dpf_ = IStuffDPF->Create("xml.dpf");
        if (dpf_ < 1) GTEST_SKIP() << "the archive cannot create files yet";
    }
    void TearDown() override {
        if (dpf_ > 0) IStuffDPF->Close(dpf_);
        XML::TearDown();
    }
    std::string Block(const char* name) { return LoadBlockBytes(IStuffDPF, dpf_, "FILE", name, "<no block>"); }
    int AddBlock(const char* name, const std::string& bytes, Uint8 mode) {
        return AddBlockBytes(IStuffDPF, dpf_, name, "FILE", mode, bytes);
    }
    int dpf_ = 0;
};

TEST_F(XMLArchive, SavedBlockHoldsTheFileBytesAndReopens) {
    XMLHandle id = Kandorix.XMLCreate("setup");
    Kandorix.XMLNodeCreate(id, "video");
    Kandorix.XMLAttributeSet(id, "renderer", 8);
    EXPECT_GT(Kandorix.XMLSave(id, dpf_, "config.xml"), 0);
    EXPECT_EQ(Saved(id), Block("config.xml"));
    EXPECT_FALSE(FileExists("_kdxtmp05"));

    XMLHandle again = Kandorix.XMLOpen(dpf_, "config.xml");
    ASSERT_NE(0, again);
    EXPECT_EQ(1, Kandorix.XMLNodePointTo(again, 2, "setup", "video"));
    int renderer = 0;
    EXPECT_EQ(1, Kandorix.XMLAttributeGet(again, "renderer", &renderer));
    EXPECT_EQ(8, renderer);
}

TEST_F(XMLArchive, SavingAgainReplacesTheBlockAndKeepsItsMode) {
    XMLHandle id = Kandorix.XMLCreate("one");
    ASSERT_GT(AddBlock("doc", "<old/>", DPF_MODE_STORED), 0);
    EXPECT_GT(Kandorix.XMLSave(id, dpf_, "doc"), 0);
    Kandorix.XMLNodeRename(id, "two");
    EXPECT_GT(Kandorix.XMLSave(id, dpf_, "doc"), 0);
    EXPECT_EQ(3, IStuffDPF->GetNumBlocks(dpf_));
    EXPECT_EQ(2, IStuffDPF->GetNumDelBlocks(dpf_));
    DPF_BlockData query;
    memset(&query, 0, sizeof(query));
    strcpy(query.name, "doc");
    strcpy(query.type, "FILE");
    ASSERT_EQ(1, IStuffDPF->Search(dpf_, &query));
    EXPECT_EQ(DPF_MODE_STORED, query.mode);
    EXPECT_EQ(std::string(kDeclaration) + "<two />\n", Block("doc"));

    // An empty block of that name is replaced like any other.
    AddBlock("empty", "", DPF_MODE_STORED);  // AddData gives the size stored, 0 here
    strcpy(query.name, "empty");
    ASSERT_EQ(1, IStuffDPF->Search(dpf_, &query));
    EXPECT_GT(Kandorix.XMLSave(id, dpf_, "empty"), 0);
    EXPECT_EQ(std::string(kDeclaration) + "<two />\n", Block("empty"));
}

TEST_F(XMLArchive, ReplacementThatCannotBeStoredKeepsTheOldBlockAndTheDocument) {
    XMLHandle id = Kandorix.XMLCreate("old");
    ASSERT_GT(Kandorix.XMLSave(id, dpf_, "doc"), 0);
    // A block cut off inside its header at the end of the archive: every scan
    // to the end fails there, so a new block cannot be appended.
    FILE* fp = fopen("xml.dpf", "ab");
    ASSERT_NE(nullptr, fp);
    fwrite(kDPFBlockMarker, 1, kDPFMarkerSize, fp);
    fwrite("0123456789", 1, 10, fp);
    fclose(fp);

    Kandorix.XMLNodeRename(id, "new");
    log.Reset();
    EXPECT_EQ(0, Kandorix.XMLSave(id, dpf_, "doc"));
    EXPECT_TRUE(Contains(log.Tail(), " \xB7 [Kandorix.XMLSave(1,'xml.dpf','doc')] Error: "));
    EXPECT_EQ(std::string(kDeclaration) + "<old />\n", Block("doc"));
    EXPECT_EQ(std::string(kDeclaration) + "<new />\n", Saved(id));  // still in its slot
}

TEST_F(XMLArchive, BlockWithoutTerminatorParsesExactlyItsBytes) {
    // Compressed blocks load into a buffer of exactly their size, with no
    // terminator after the document.
    ASSERT_GT(AddBlock("exact", "<a x=\"1\"/>", DPF_MODE_UCL), 0);
    XMLHandle id = Kandorix.XMLOpen(dpf_, "exact");
    ASSERT_NE(0, id);
    EXPECT_EQ(1, Kandorix.XMLNodeFirst(id));
    EXPECT_STREQ("a", Kandorix.XMLNodeGetName(id));
}

TEST_F(XMLArchive, MissingAndBrokenBlocksFailAndFreeTheSlot) {
    ASSERT_GT(AddBlock("broken", "<a><b></a>", DPF_MODE_UCL), 0);
    log.Reset();
    EXPECT_EQ(0, Kandorix.XMLOpen(dpf_, "absent"));
    EXPECT_EQ(0, Kandorix.XMLOpen(dpf_, "broken"));
    EXPECT_EQ(0, Kandorix.XMLOpen(0, "broken"));
    EXPECT_EQ(0, Kandorix.XMLOpen(dpf_, (const char*)0));
    std::string tail = log.Tail();
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLOpen('xml.dpf','absent')] Error: block not found in the given DPF.\n"));
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLOpen('xml.dpf','broken')] Error: "));
    EXPECT_EQ(1, Kandorix.XMLCreate("free"));
}

TEST_F(XMLArchive, BadArgumentsStoreNothing) {
    XMLHandle id = Kandorix.XMLCreate("x");
    log.Reset();
    EXPECT_EQ(0, Kandorix.XMLSave(id, dpf_, "a-name-of-thirty-two-characters!"));
    EXPECT_TRUE(Contains(log.Tail(), "Error: block names have at most 31 characters."));
    EXPECT_GT(Kandorix.XMLSave(id, dpf_, "a-name-of-thirty-one-characters"), 0);
    EXPECT_EQ(0, Kandorix.XMLSave(id, 0, "doc"));
    EXPECT_EQ(0, Kandorix.XMLSave(id, dpf_, (const char*)0));
    EXPECT_EQ(0, Kandorix.XMLSave(9, dpf_, "doc"));
    EXPECT_EQ(1, IStuffDPF->GetNumBlocks(dpf_));
}

TEST_F(XMLArchive, ArchiveFileFormsCreateOpenAndClose) {
    unlink("byname.dpf");
    XMLHandle id = Kandorix.XMLCreate("named");
    EXPECT_GT(Kandorix.XMLSave(id, "byname.dpf", "doc"), 0);  // created
    EXPECT_GT(Kandorix.XMLSave(id, "byname.dpf", "other"), 0);  // opened
    XMLHandle back = Kandorix.XMLOpen("byname.dpf", "other");
    ASSERT_NE(0, back);
    EXPECT_EQ(1, Kandorix.XMLNodeFirst(back));
    EXPECT_STREQ("named", Kandorix.XMLNodeGetName(back));
    EXPECT_EQ(0, Kandorix.XMLOpen("nowhere.dpf", "doc"));
    EXPECT_FALSE(FileExists("nowhere.dpf"));
    // Both were closed again: the archive opens as the only one besides ours.
    int h = IStuffDPF->Open("byname.dpf");
    EXPECT_GT(h, 0);
    EXPECT_EQ(2, IStuffDPF->GetNumBlocks(h));
    IStuffDPF->Close(h);
}

TEST_F(XMLArchive, BlocksBeyondTheBoundsAreRefusedBeforeParsing) {
    for (const BoundsCase& c : BoundsCases()) {
        SCOPED_TRACE(c.what);
        DeleteBlock(IStuffDPF, dpf_, "bounds", "FILE");
        ASSERT_GT(AddBlock("bounds", c.text, DPF_MODE_UCL), 0);
        log.Reset();
        XMLHandle id = Kandorix.XMLOpen(dpf_, "bounds");
        if (!c.refusal) {
            EXPECT_NE(0, id) << log.Tail();
            Kandorix.XMLClose(id);
        } else {
            EXPECT_EQ(0, id);
            EXPECT_EQ(" \xB7 [Kandorix.XMLOpen('xml.dpf','bounds')] Error: " + std::string(c.refusal) + "\n", log.Tail());
        }
    }
}

TEST_F(XMLArchive, BlocksWithDeclarationsThatWouldNotBeWrittenBackAreRefused) {
    for (const DeclarationCase& c : DeclarationCases()) {
        SCOPED_TRACE(c.text);
        DeleteBlock(IStuffDPF, dpf_, "decl", "FILE");
        ASSERT_GT(AddBlock("decl", c.text, DPF_MODE_UCL), 0);
        log.Reset();
        XMLHandle id = Kandorix.XMLOpen(dpf_, "decl");
        EXPECT_EQ(c.refused, id == 0) << log.Tail();
        if (c.refused) {
            EXPECT_EQ(" \xB7 [Kandorix.XMLOpen('xml.dpf','decl')] Error: Error parsing Declaration: a value holds "
                      "'\"' or '&'.\n",
                      log.Tail());
        }
        Kandorix.XMLClose(id);
    }
}

// Letters that compress poorly: a document of about that size in any block.
std::string Letters(size_t n) {
    std::string text;
    for (Uint32 x = 1; text.size() < n;) text += (char)('a' + (x = x * 1664525u + 1013904223u) % 26);
    return text;
}

// The bytes of a "FILE" block of an archive file, read by an archive
// interface of its own (a CRC pass over the file as it is now).
std::string LoadBlockBytes(const std::string& archive, const char* block) {
    Kandorix_IStuffDPF fresh;
    int h = fresh.Open(archive.c_str());
    std::string bytes = h > 0 ? LoadBlockBytes(&fresh, h, "FILE", block, "<no block>") : "<no archive>";
    if (h > 0) fresh.Close(h);
    return bytes;
}

// The names in a folder, sorted.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    for (struct dirent* e; d && (e = readdir(d));)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// A small file system filled to the last byte: replacing a stored document
// needs a new block, which cannot be stored; the old block, which is marked
// deleted only once the new one is stored, stays as it was, through XMLSave
// and through SaveConfig's archive form alike.
class FullDisk {
public:
    explicit FullDisk(const std::string& dir) : dir_(dir) {
        mkdir(dir.c_str(), 0700);
        mounted_ = system(("mount -t tmpfs -o size=256k tmpfs '" + dir + "' 2>/dev/null").c_str()) == 0;
    }
    ~FullDisk() {
        if (mounted_) {
            EXPECT_EQ(system(("umount '" + dir_ + "'").c_str()), 0);
        }
    }
    bool Mounted() const { return mounted_; }
    // Pads the archive to whole pages, so any append needs a new one, and then
    // fills the file system.
    void Fill(const std::string& archive) {
        int h = IStuffDPF->Open(archive.c_str());
        size_t length = ReadFile(archive).size();
        size_t pad = (4096 - (length + kDPFBlockPrefix) % 4096) % 4096;
        AddBlockBytes(IStuffDPF, h, "pad", "FILE", DPF_MODE_STORED, std::string(pad, 'p'));
        IStuffDPF->Close(h);
        Fill();
    }
    // Fills the file system with the file "filler", to less than a page.
    void Fill() {
        FILE* fp = fopen((dir_ + "/filler").c_str(), "wb");
        ASSERT_NE(nullptr, fp);
        std::string page(4096, 'f');
        while (fwrite(page.data(), 1, page.size(), fp) == page.size() && fflush(fp) == 0) {
        }
        fclose(fp);
    }

private:
    std::string dir_;
    bool mounted_;
};

TEST_F(XML, ReplacementOnAFullDiskKeepsTheOldBlock) {
    struct Case {
        const char* what;
        const char* block;
        std::function<int(const std::string&)> save;  // saves the document once more, changed
    } cases[] = {
        {"XMLSave", "doc",
         [](const std::string& archive) {
             XMLHandle id = Kandorix.XMLCreate("doc");
             Kandorix.XMLTextSet(id, Letters(20000).c_str());
             int r = Kandorix.XMLSave(id, archive.c_str(), "doc");
             Kandorix.XMLClose(id);
             return r;
         }},
        {"SaveConfig", "setup.xml",
         [](const std::string& archive) {
             Kandorix.config.resolutionX = 1024;
             return Kandorix.SaveConfig(archive.c_str(), "setup.xml", 0);
         }},
    };
    FullDisk disk("fulldisk");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string archive = std::string("fulldisk/") + c.what + ".dpf";
        XMLHandle id = Kandorix.XMLCreate("old");
        Kandorix.config.resolutionX = 640;
        ASSERT_GT(c.what[0] == 'X' ? Kandorix.XMLSave(id, archive.c_str(), c.block)
                                   : Kandorix.SaveConfig(archive.c_str(), c.block, 0),
                  0);
        Kandorix.XMLClose(id);
        int h = IStuffDPF->Open(archive.c_str());
        const std::string before = LoadBlockBytes(IStuffDPF, h, "FILE", c.block, "<no block>");
        IStuffDPF->Close(h);
        disk.Fill(archive);
        log.Reset();
        EXPECT_EQ(0, c.save(archive));
        EXPECT_TRUE(Contains(log.Tail(), "Error: the block could not be stored; the previous one was kept."))
            << log.Tail();
        unlink("fulldisk/filler");
        Kandorix_IStuffDPF fresh;  // a CRC pass over the file as it is now
        h = fresh.Open(archive.c_str());
        ASSERT_GT(h, 0);
        EXPECT_EQ(before, LoadBlockBytes(&fresh, h, "FILE", c.block, "<no block>"));
        EXPECT_EQ(0, fresh.GetNumDelBlocks(h));
        fresh.Close(h);
    }
}

// ---------------------------------------------------------------------------
// Replacing a block: writes killed and writes failing, one after another
// ---------------------------------------------------------------------------
const unsigned char kReplacePw[] = "replacement password";
const int kReplacePwLen = 20;

// The document the saves below store: an element named root holding letters,
// the bytes XMLSave writes for it.
XMLHandle LettersDocument(const std::string& root) {
    XMLHandle id = Kandorix.XMLCreate(root.c_str());
    Kandorix.XMLTextSet(id, Letters(3000).c_str());
    return id;
}
std::string LettersDocumentBytes(const std::string& root) {
    XMLHandle id = LettersDocument(root);
    std::string bytes = Kandorix.XMLSave(id, "letters.xml") ? ReadFile("letters.xml") : "<not saved>";
    Kandorix.XMLClose(id);
    return bytes;
}

// Renames the block `from` of a plain archive file to `to` (as long) where it
// lies, with the header's CRC brought up to date: a change no call makes.
void RenameOnDisk(const std::string& path, const std::string& from, const std::string& to) {
    std::string f = ReadFile(path);
    const std::string marker((const char*)kDPFBlockMarker, kDPFMarkerSize);
    for (size_t at = f.find(marker); at != std::string::npos; at = f.find(marker, at + 1)) {
        if (f.compare(at + kDPFMarkerSize, from.size() + 1, from.c_str(), from.size() + 1) == 0) {
            f.replace(at + kDPFMarkerSize, to.size(), to);
            WriteFile(path, f);
            FixArchiveCRC(IStuffDPF, path);
            return;
        }
    }
    ADD_FAILURE() << "no block " << from << " in " << path;
}

// An archive holding the "FILE" block "doc" twice, live, as a writer killed in
// the middle of a replacement leaves it: first the document "old" (compressed),
// then "stale"; besides, an "IMG" block of that name and a block "keep".
// Protected when asked (Protect's copy keeps every block as it is).
std::string ArchiveWithTwoCopies(const std::string& name, bool prot) {
    const std::string path = name + ".dpf";
    unlink(path.c_str());
    int h = IStuffDPF->Create(path.c_str());
    AddBlockBytes(IStuffDPF, h, "keep", "FILE", DPF_MODE_STORED, "kept");
    AddBlockBytes(IStuffDPF, h, "doc", "FILE", DPF_MODE_UCL, LettersDocumentBytes("old"));
    AddBlockBytes(IStuffDPF, h, "doc", "IMG", DPF_MODE_STORED, "not a document");
    AddBlockBytes(IStuffDPF, h, "dox", "FILE", DPF_MODE_STORED, LettersDocumentBytes("stale"));
    IStuffDPF->Close(h);
    RenameOnDisk(path, "dox", "doc");
    if (!prot) return path;
    const std::string secure = name + "_secure.dpf";
    unlink(secure.c_str());
    EXPECT_EQ(1, IStuffDPF->Protect(path.c_str(), kReplacePw, kReplacePwLen));
    return secure;
}

// What an archive object of its own (a CRC pass, no remembered file) finds in
// the archive file.
struct DocBlocks {
    bool opened = false;
    std::string doc;        // the bytes of block "doc" ("<no block>" when it does not load)
    int liveCopies = 0;     // live "FILE" blocks named "doc"
    std::string others;     // the other live blocks, "type/name" in file order
    bool crcMatches = false;  // the header's CRC is that of the blocks (no recovery needed)
};

DocBlocks ReadDocBlocks(const std::string& path, bool prot) {
    DocBlocks seen;
    const std::string f = ReadFile(path);
    if (f.size() >= kDPFFirstBlock) {
        std::string header = f.substr(kDPFIdSize, kDPFHeaderSize);
        IStuffDPF->IInternal->BFDecryptHeader((unsigned char*)&header[0], kDPFHeaderSize / 8);
        Uint32 blocks = f.size() > kDPFFirstBlock
                            ? Kandorix.CRC32(f.data() + kDPFFirstBlock, (int)(f.size() - kDPFFirstBlock))
                            : 0;
        seen.crcMatches = GetLE32((const unsigned char*)header.data() + kHdrCRC) == blocks;
    }
    Kandorix_IStuffDPF fresh;
    if (prot) fresh.SetPassword(kReplacePw, kReplacePwLen);
    int h = fresh.Open(path.c_str());
    seen.opened = h > 0;
    if (!seen.opened) return seen;
    seen.doc = LoadBlockBytes(&fresh, h, "FILE", "doc", "<no block>");
    DPF_BlockData b;
    for (int r = fresh.FindFirst(h, &b); r == 1; r = fresh.FindNext(h, &b)) {
        if (IsDeletedBlockType(b.type)) continue;
        if (std::string(b.type) == "FILE" && std::string(b.name) == "doc")
            ++seen.liveCopies;
        else
            seen.others += std::string(b.type) + "/" + b.name + " ";
    }
    fresh.Close(h);
    return seen;
}

// A child's save of the document root into block "doc" of the archive, killed
// by its n-th counted write (none when n is 0). Args: archive, 1 when
// protected, n, root. Exits 0 when the save reported success.
int SaveKilledAt(const std::vector<std::string>& args) {
    if (args.size() != 4 || Kandorix.Init(0) != 1) return 2;
    if (args[1] == "1") IStuffDPF->SetPassword(kReplacePw, kReplacePwLen);
    XMLHandle id = LettersDocument(args[3]);
    WriteKill::Arm(atol(args[2].c_str()));
    int saved = Kandorix.XMLSave(id, args[0].c_str(), "doc");
    WriteKill::Arm(0);
    Kandorix.Quit();
    return saved > 0 ? 0 : 3;
}
ChildRole saveKilledAtRole("save-killed-at", SaveKilledAt);

// waitpid's status of a child that saved root into the archive, killed at its
// n-th counted write.
int SaveInAChild(const std::string& path, bool prot, long n, const std::string& root) {
    ChildProcess child;
    if (!child.Start("save-killed-at", {path, prot ? "1" : "0", std::to_string(n), root})) return -1;
    child.ReadRest();
    return child.Wait();
}

// Every write of a replacement in turn kills the saving process: the
// document of that block always loads, the old one (never the copy behind it)
// or the new one, and the next save leaves exactly one live block.
TEST_F(XML, ASaveIntoAnArchiveKilledAtAnyWriteLeavesTheBlockLoadable) {
    const std::string oldDoc = LettersDocumentBytes("old"), newDoc = LettersDocumentBytes("new"),
                      againDoc = LettersDocumentBytes("again");
    const std::string others = "FILE/keep IMG/doc ";
    for (bool prot : {false, true}) {
        SCOPED_TRACE(prot ? "protected" : "plain");
        const std::string path = ArchiveWithTwoCopies("killed", prot);
        const std::string pristine = ReadFile(path);
        DocBlocks before = ReadDocBlocks(path, prot);
        ASSERT_EQ(2, before.liveCopies);
        ASSERT_EQ(oldDoc, before.doc);
        long n = 1;
        for (bool saved = false; !saved && n < 100; ++n) {
            SCOPED_TRACE("killed at write " + std::to_string(n));
            WriteFile(path, pristine);
            int status = SaveInAChild(path, prot, n, "new");
            saved = WIFEXITED(status);
            if (saved) {
                EXPECT_EQ(0, WEXITSTATUS(status));
            } else {
                ASSERT_TRUE(WIFSIGNALED(status));
                EXPECT_EQ(SIGKILL, WTERMSIG(status));
            }
            DocBlocks killed = ReadDocBlocks(path, prot);
            ASSERT_TRUE(killed.opened);
            EXPECT_TRUE(killed.doc == oldDoc || killed.doc == newDoc) << killed.doc.substr(0, 80);
            EXPECT_EQ(others, killed.others);
            if (saved) {
                EXPECT_EQ(newDoc, killed.doc);
                EXPECT_EQ(1, killed.liveCopies);
            }
            // The program starts again and saves once more.
            ASSERT_TRUE(WIFEXITED(SaveInAChild(path, prot, 0, "again")));
            DocBlocks later = ReadDocBlocks(path, prot);
            EXPECT_EQ(againDoc, later.doc);
            EXPECT_EQ(1, later.liveCopies);
            EXPECT_EQ(others, later.others);
            EXPECT_TRUE(later.crcMatches);
        }
        // Kills at the append, between it and the marks, between the marks, after them.
        EXPECT_GT(n, 6);
        EXPECT_LT(n, 100) << "the save never completed";
    }
}

// Every write of a replacement in turn fails (once, twice, or every write from
// there on): a save that reports failure leaves the old document the one that
// loads, one that reports success the new one; the next save converges.
TEST_F(XML, ASaveIntoAnArchiveWhoseWritesFailKeepsTheOldBlockOrStoresTheNew) {
    const std::string oldDoc = LettersDocumentBytes("old"), newDoc = LettersDocumentBytes("new"),
                      againDoc = LettersDocumentBytes("again");
    const std::string path = ArchiveWithTwoCopies("failing", false);
    const std::string pristine = ReadFile(path);
    XMLHandle fresh = LettersDocument("new"), again = LettersDocument("again");
    for (long count : {1L, 2L, 1000L}) {
        long n = 1;
        for (bool saved = false; !saved && n < 100; ++n) {
            SCOPED_TRACE(std::to_string(count) + " writes failing from write " + std::to_string(n));
            WriteFile(path, pristine);
            log.Reset();
            WriteKill::Fail(n, count);
            int result = Kandorix.XMLSave(fresh, path.c_str(), "doc");
            bool untouched = WriteKill::Calls() < n;
            WriteKill::Fail(0, 0);
            saved = result > 0 && untouched;
            DocBlocks after = ReadDocBlocks(path, false);
            ASSERT_TRUE(after.opened);
            EXPECT_EQ(result > 0 ? newDoc : oldDoc, after.doc);
            EXPECT_EQ("FILE/keep IMG/doc ", after.others);
            if (result <= 0) {
                EXPECT_TRUE(Contains(log.Tail(), " \xB7 [Kandorix.XMLSave(" + std::to_string(fresh) + ",'" + path +
                                                     "','doc')] Error: "))
                    << log.Tail();
            }
            ASSERT_GT(Kandorix.XMLSave(again, path.c_str(), "doc"), 0);
            DocBlocks later = ReadDocBlocks(path, false);
            EXPECT_EQ(againDoc, later.doc);
            EXPECT_EQ(1, later.liveCopies);
            EXPECT_TRUE(later.crcMatches);
        }
        EXPECT_LT(n, 100) << "the save never completed";
    }
}

// A save that fails keeps the file it would have replaced: the document is
// written beside it and takes its name only once complete.
TEST_F(XML, SaveOnAFullDiskKeepsThePreviousFile) {
    FullDisk disk("fullsave");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    XMLHandle id = Kandorix.XMLCreate("old");
    ASSERT_EQ(1, Kandorix.XMLSave(id, "fullsave/doc.xml"));
    const std::string before = ReadFile("fullsave/doc.xml");
    disk.Fill();
    Kandorix.XMLTextSet(id, Letters(20000).c_str());
    log.Reset();
    EXPECT_EQ(0, Kandorix.XMLSave(id, "fullsave/doc.xml"));
    EXPECT_TRUE(Contains(log.Tail(), " \xB7 [Kandorix.XMLSave(1,'fullsave/doc.xml')] Error: the document could not be "
                                     "written: No space left on device\n"))
        << log.Tail();
    EXPECT_TRUE(before == ReadFile("fullsave/doc.xml")) << "the previous file changed";
    EXPECT_EQ((std::vector<std::string>{"doc.xml", "filler"}), FilesIn("fullsave"));
    unlink("fullsave/filler");
}

// A child that saves a document of about `letters` letters to a file as
// another user (args: file, letters, uid): exit 0 when the save reported
// success, 3 when it reported failure, 4 when that user cannot reach the file.
int SaveAsUser(const std::vector<std::string>& args) {
    if (args.size() != 3 || Kandorix.Init(0) != 1) return 2;
    XMLHandle id = Kandorix.XMLCreate("new");
    Kandorix.XMLTextSet(id, Letters(atol(args[1].c_str())).c_str());
    uid_t user = (uid_t)atol(args[2].c_str());
    if (setgid(user) != 0 || setuid(user) != 0) return 2;
    if (access(args[0].c_str(), W_OK) != 0) return 4;
    int saved = Kandorix.XMLSave(id, args[0].c_str());
    Kandorix.Quit();
    return saved == 1 ? 0 : 3;
}
ChildRole saveAsUserRole("save-as-user", SaveAsUser);

// A user who may write the file but not its folder: the document cannot go
// beside it, so it is written over the file itself; a save that fails there
// (the disk is full) gives the file back its previous bytes, and one that
// works leaves exactly the new document, shorter or longer than the old.
TEST_F(XML, ASaveOverAFileWhoseFolderTakesNoNewFileKeepsItOnFailure) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give the file to another user";
    FullDisk disk("fullfolder");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    const uid_t user = 65534;
    const std::string dir = "fullfolder/locked", file = dir + "/doc.xml";
    ASSERT_EQ(0, mkdir(dir.c_str(), 0755));  // root's, which the user may read but not change
    struct Case {
        const char* what;
        std::string before;
        size_t letters;
        bool full;
    };
    const Case cases[] = {
        {"full disk, longer document", "<old>the user's previous document</old>", 20000, true},
        {"room, shorter document", "<old>" + Letters(9000) + "</old>", 100, false},
        {"room, longer document", "<old/>", 6000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(file, c.before);
        ASSERT_EQ(0, chown(file.c_str(), user, user));
        if (c.full) disk.Fill();
        ChildProcess child;
        ASSERT_TRUE(child.Start("save-as-user", {file, std::to_string(c.letters), std::to_string(user)}));
        child.ReadRest();
        int status = child.Wait();
        unlink("fullfolder/filler");
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "the user cannot reach the test's folder";
        EXPECT_EQ(c.full ? 3 : 0, WEXITSTATUS(status));
        const std::string now = ReadFile(file);
        if (c.full) {
            EXPECT_TRUE(c.before == now) << "the previous file changed: " << now.substr(0, 200);
        } else {
            EXPECT_EQ(std::string(kDeclaration) + "<new>" + Letters(c.letters) + "</new>\n", now);
        }
        EXPECT_EQ(std::vector<std::string>{"doc.xml"}, FilesIn(dir));
    }
}

// Run in a child process: a plain file and an archive block are each saved
// again while the process's files cannot grow as far as the new document
// needs; 0 when both saves failed, said why and kept what was there.
int SaveBeyondTheFileSizeLimit(LogCapture& log) {
    const std::string dir = ScratchDir("limit"), file = dir + "/doc.xml", archive = dir + "/doc.dpf";
    XMLHandle id = Kandorix.XMLCreate("old");
    if (Kandorix.XMLSave(id, file.c_str()) != 1 || Kandorix.XMLSave(id, archive.c_str(), "doc") <= 0) return 2;
    int h = IStuffDPF->Open(archive.c_str());
    AddBlockBytes(IStuffDPF, h, "pad", "FILE", DPF_MODE_STORED, std::string(16384, 'p'));
    IStuffDPF->Close(h);
    const std::string fileBefore = ReadFile(file), blockBefore = LoadBlockBytes(archive, "doc");
    // The document fits below the archive's limit (the save prints it to a
    // temporary file first); its block does not fit above the archive's end.
    Kandorix.XMLTextSet(id, Letters(8192).c_str());
    log.Reset();
    int savedFile, savedBlock;
    {
        FileSizeLimit limit(4096);
        savedFile = Kandorix.XMLSave(id, file.c_str());
    }
    {
        FileSizeLimit limit(ReadFile(archive).size() + 1024);
        savedBlock = Kandorix.XMLSave(id, archive.c_str(), "doc");
    }
    const std::string tail = log.Tail();
    const std::pair<bool, const char*> checks[] = {
        {savedFile == 0, "the file's save reports failure"},
        {Contains(tail, " \xB7 [Kandorix.XMLSave(1,'" + file + "')] Error: the document could not be written: File "
                        "too large\n"),
         "the file's save logs why"},
        {ReadFile(file) == fileBefore, "the previous file is whole"},
        {savedBlock == 0, "the block's save reports failure"},
        {Contains(tail, "Error: the block could not be stored; the previous one was kept."), "the block's save logs why"},
        {LoadBlockBytes(archive, "doc") == blockBefore, "the previous block is whole"},
        {FilesIn(dir) == std::vector<std::string>{"doc.dpf", "doc.xml"}, "nothing else is left in the folder"},
    };
    int failed = 0;
    for (const auto& c : checks)
        if (!c.first) failed = fprintf(stderr, "not so: %s\n", c.second);
    if (failed) fprintf(stderr, "%s", tail.c_str());
    return failed ? 1 : 0;
}

TEST_F(XML, SavesBeyondTheFileSizeLimitKeepThePreviousFileAndBlock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whose limit ends with it
    EXPECT_EXIT(_exit(SaveBeyondTheFileSizeLimit(log)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
