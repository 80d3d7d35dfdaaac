// XML documents reached through the main object's ten integer handles: each
// slot owns a TinyXML document and a current element that every element,
// text, comment and attribute operation works on. Documents come from plain
// files or "FILE" blocks of archives, or are created empty, and go back there.
#include "archive/ArchiveAccess.h"
#include "core/CoreLocal.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>

#include <tinyxml.h>

static const int kXMLSlots = 10;
static const int kBlockNameMax = 31;  // DPF_BlockData::name holds 31 characters
static const char* kFileBlockType = "FILE";

// TinyXML parses, prints and deletes elements recursively (about 230 bytes of
// stack per level) and checks each new attribute against every earlier one of
// its element, so documents are held within bounds that no real document
// reaches: they parse on a 64 KiB stack and in microseconds per element.
static const int kMaxDepth = 256;
static const int kMaxAttributes = 1024;

void CloseXMLSlots(cInternalMain* in) {
    for (int i = 0; i < kXMLSlots; ++i) {
        delete in->xml[i].doc;
        in->xml[i].doc = 0;
        in->xml[i].node = 0;
        in->xml[i].byteOrderMark = 0;
    }
}

// ---------------------------------------------------------------------------
// Slot helpers
// ---------------------------------------------------------------------------
// The slot of a valid handle that holds a document; handle errors are silent.
static sXMLSlot* SlotOf(cInternalMain* in, XMLHandle id) {
    if (id < 1 || id > kXMLSlots) return 0;
    sXMLSlot* slot = &in->xml[id - 1];
    return slot->doc ? slot : 0;
}

// The slot's current element, or null with the "no element" error.
static TiXmlElement* CurrentElement(cInternalMain* in, XMLHandle id, const char* op) {
    sXMLSlot* slot = SlotOf(in, id);
    if (!slot) return 0;
    if (!slot->node)
        return LogReturn((TiXmlElement*)0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.%s(%d)] Error: there is not an element pointed.\n", op, id - 1);
    return slot->node;
}

static int FreeSlot(cInternalMain* in) {
    for (int i = 0; i < kXMLSlots; ++i)
        if (!in->xml[i].doc) return i;
    return -1;
}

// Hands the document to slot i; the handle.
static XMLHandle Occupy(cInternalMain* in, int i, TiXmlDocument* doc, TiXmlElement* node, bool byteOrderMark) {
    in->xml[i].doc = doc;
    in->xml[i].node = node;
    in->xml[i].byteOrderMark = byteOrderMark;
    return i + 1;
}

static void ReleaseSlot(sXMLSlot* slot) {
    delete slot->doc;
    slot->doc = 0;
    slot->node = 0;
    slot->byteOrderMark = 0;
}

static bool LibraryReady() { return Kandorix.initTicks != 0xFFFFFFFF && IStuffDPF != 0; }

// The document's bytes exactly as TinyXML's SaveFile writes them, through an
// anonymous temporary file (no name in any folder, removed when closed).
static bool DocumentBytes(const TiXmlDocument* doc, std::string* out) {
    FileHolder tmp(tmpfile());
    if (!tmp.fp) return false;
    if (!doc->SaveFile(tmp.fp) || fflush(tmp.fp) != 0) return false;
    long len = ftell(tmp.fp);
    if (len < 0 || fseek(tmp.fp, 0, SEEK_SET) != 0) return false;
    out->resize((size_t)len);
    return len == 0 || fread(&(*out)[0], 1, (size_t)len, tmp.fp) == (size_t)len;
}

// ---------------------------------------------------------------------------
// Bounds and names
// ---------------------------------------------------------------------------
// The bounds are checked by walking the document as TiXmlDocument::Parse
// reads it, with TinyXML's own readers for names, attribute values, texts,
// comments, CDATA, declarations and other markup, so the walk meets exactly
// the markup the parse will meet: an estimate of its own could end a value, a
// text or a declaration where TinyXML reads on (a quote that a UTF-8 lead byte
// steps over, a '>' inside a declaration's quoted value) and then miss
// elements that the parse nests. Only the elements' nesting is kept here, in
// an array of the bound's size instead of on the stack. Where the parse would
// fail, the walk stops and the parse reports its own error (a repeated
// attribute aside: the walk reads on past it, counting more, never less).
class cXMLBoundsWalk : public TiXmlBase {
public:
    // Null when the text (terminated, with the parse's spare zeros) stays
    // within the bounds, else the error to report.
    static const char* Check(const char* p) {
        TiXmlEncoding encoding =
            strncmp(p, "\xEF\xBB\xBF", 3) == 0 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_UNKNOWN;
        TIXML_STRING open[kMaxDepth];  // the elements whose content is being read, outermost first
        int depth = 0;
        p = SkipWhiteSpace(p, encoding);
        const char* withWhiteSpace = p;
        while (p && *p) {
            if (depth > 0 && *p != '<') {
                TiXmlText text("");
                p = text.Parse(IsWhiteSpaceCondensed() ? p : withWhiteSpace, 0, encoding);
            } else if (depth > 0 && StringEqual(p, "</", false, encoding)) {
                p = EndTag(p, open[--depth], encoding);
            } else {
                Node kind = Identify(p, encoding);
                if (kind == NODE_NONE) break;
                if (kind == NODE_ELEMENT) {
                    TIXML_STRING name;
                    bool content = false;
                    int attributes = 0;
                    p = StartTag(p, encoding, &name, &content, &attributes);
                    if (attributes > kMaxAttributes) return "Error element with more than 1024 attributes.";
                    if (p && content) {
                        if (depth == kMaxDepth) return "Error document nested deeper than 256 elements.";
                        open[depth++] = name;
                    }
                } else {
                    TiXmlDeclaration declaration;
                    p = Leaf(kind, p, encoding, &declaration);
                    if (kind == NODE_DECLARATION && depth == 0 && encoding == TIXML_ENCODING_UNKNOWN)
                        encoding = EncodingNamed(declaration.Encoding());
                }
            }
            withWhiteSpace = p;
            p = SkipWhiteSpace(p, encoding);
        }
        return 0;
    }

private:
    enum Node { NODE_NONE, NODE_DECLARATION, NODE_COMMENT, NODE_CDATA, NODE_UNKNOWN, NODE_ELEMENT };

    // What TiXmlNode::Identify makes of the markup at p.
    static Node Identify(const char* p, TiXmlEncoding encoding) {
        p = SkipWhiteSpace(p, encoding);
        if (!p || *p != '<') return NODE_NONE;
        if (StringEqual(p, "<?xml", true, encoding)) return NODE_DECLARATION;
        if (StringEqual(p, "<!--", false, encoding)) return NODE_COMMENT;
        if (StringEqual(p, "<![CDATA[", false, encoding)) return NODE_CDATA;
        if (StringEqual(p, "<!", false, encoding)) return NODE_UNKNOWN;
        if (IsAlpha((unsigned char)p[1], encoding) || p[1] == '_') return NODE_ELEMENT;
        return NODE_UNKNOWN;
    }

    // A node that holds no elements, read by its own TinyXML class.
    static const char* Leaf(Node kind, const char* p, TiXmlEncoding encoding, TiXmlDeclaration* declaration) {
        if (kind == NODE_DECLARATION) return declaration->Parse(p, 0, encoding);
        if (kind == NODE_COMMENT) return TiXmlComment().Parse(p, 0, encoding);
        if (kind == NODE_CDATA) {
            TiXmlText text("");
            text.SetCDATA(true);
            return text.Parse(p, 0, encoding);
        }
        return TiXmlUnknown().Parse(p, 0, encoding);
    }

    // An element's start tag as TiXmlElement::Parse reads it, up to its '>'
    // (content follows) or "/>"; the position after it, or null where the
    // parse fails. Counting stops past the bound.
    static const char* StartTag(const char* p, TiXmlEncoding encoding, TIXML_STRING* name, bool* content,
                                int* attributes) {
        p = SkipWhiteSpace(p, encoding);
        if (!p || *p != '<') return 0;
        p = ReadName(SkipWhiteSpace(p + 1, encoding), name, encoding);
        while (p && *p) {
            p = SkipWhiteSpace(p, encoding);
            if (!p || !*p) return 0;
            if (*p == '/') return p[1] == '>' ? p + 2 : 0;
            if (*p == '>') {
                *content = true;
                return p + 1;
            }
            TiXmlAttribute attribute;
            p = attribute.Parse(p, 0, encoding);
            if (++*attributes > kMaxAttributes) return 0;
        }
        return 0;
    }

    // The end tag of the element named name, as TiXmlElement::Parse checks it.
    static const char* EndTag(const char* p, const TIXML_STRING& name, TiXmlEncoding encoding) {
        TIXML_STRING tag = "</" + name;
        if (!StringEqual(p, tag.c_str(), false, encoding)) return 0;
        p = SkipWhiteSpace(p + tag.size(), encoding);
        return p && *p == '>' ? p + 1 : 0;
    }

    // The encoding TiXmlDocument::Parse reads on with after a declaration.
    static TiXmlEncoding EncodingNamed(const char* name) {
        if (!*name || StringEqual(name, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
            StringEqual(name, "UTF8", true, TIXML_ENCODING_UNKNOWN))
            return TIXML_ENCODING_UTF8;
        return TIXML_ENCODING_LEGACY;
    }
};

// ---------------------------------------------------------------------------
// UTF-8 sequences
// ---------------------------------------------------------------------------
// Reading UTF-8, TinyXML steps over a lead byte by the whole length of its
// sequence (its own table: 2 for 0xC2 to 0xDF, 3 for 0xE0 to 0xEF, 4 for 0xF0
// to 0xF4) and copies those bytes as they stand. A value holding a lead byte
// without that many bytes after it would be saved in a form that reads back
// otherwise or not at all: at the end of an attribute value the step swallows
// the closing quote, at the end of a text the '<' that follows, and before a
// character that the save writes as an entity ('&', '<', '>', quotes, control
// bytes) it swallows part of the entity. Values read byte by byte (unquoted
// attribute values, values of a document not read as UTF-8) can hold such a
// lead byte; TinyXML reads names, comments, CDATA and other markup byte by byte
// in every encoding, and writes them as they are, so those read back whole.

// Whether the document's byte c is saved as it is: in an escaped value (an
// attribute value or a text), every byte but those written as entities.
static bool SavedAsItIs(unsigned char c, bool escaped) {
    if (c == 0) return false;  // the value ends
    return !escaped || (c >= 32 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'');
}

// Whether every lead byte of the value is followed, inside it, by the bytes of
// its whole sequence, each one saved as it is.
static bool WholeSequences(const char* value, bool escaped) {
    for (const unsigned char* p = (const unsigned char*)value; *p;) {
        int length = TiXmlBase::utf8ByteTable[*p];
        for (int i = 1; i < length; ++i)
            if (!SavedAsItIs(p[i], escaped)) return false;
        p += length > 1 ? length : 1;
    }
    return true;
}

// TinyXML reads a document as UTF-8 from its start when it begins with a
// byte-order mark, otherwise from the first declaration at the top level on,
// when that names UTF-8 (or starts so) or no encoding at all; what comes before
// that declaration is read byte by byte, and so is a document that names
// another encoding.
static bool DeclaresUTF8(const TiXmlDeclaration* decl) {
    const char* encoding = decl->Encoding();
    return !*encoding || strncasecmp(encoding, "UTF-8", 5) == 0 || strncasecmp(encoding, "UTF8", 4) == 0;
}

// Whether the saved document is read as UTF-8 where the node lies.
static bool ReadAsUTF8(const sXMLSlot* slot, const TiXmlNode* node) {
    if (slot->byteOrderMark) return true;
    const TiXmlNode* top = node;
    while (top->Parent() && top->Parent()->Parent()) top = top->Parent();
    for (const TiXmlNode* n = slot->doc->FirstChild(); n && n != top; n = n->NextSibling())
        if (n->ToDeclaration()) return DeclaresUTF8(n->ToDeclaration());
    return false;
}

// Null when every escaped value below node, and every declaration value,
// holds whole sequences (the node is read as UTF-8), else the parse error to
// report.
static const char* CutSequenceBelow(const TiXmlNode* node) {
    if (const TiXmlElement* el = node->ToElement()) {
        for (const TiXmlAttribute* a = el->FirstAttribute(); a; a = a->Next())
            if (!WholeSequences(a->Value(), true))
                return "Error parsing Attribute: a value holds an incomplete UTF-8 sequence.";
    } else if (const TiXmlText* text = node->ToText()) {
        if (!text->CDATA() && !WholeSequences(text->Value(), true))
            return "Error reading Element value: a text holds an incomplete UTF-8 sequence.";
    } else if (const TiXmlDeclaration* decl = node->ToDeclaration()) {
        if (!WholeSequences(decl->Version(), false) || !WholeSequences(decl->Encoding(), false) ||
            !WholeSequences(decl->Standalone(), false))
            return "Error parsing Declaration: a value holds an incomplete UTF-8 sequence.";
    }
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
        if (const char* error = CutSequenceBelow(child)) return error;  // as deep as the bounds allow
    return 0;
}

// Null when the parsed document holds whole sequences wherever it is read as
// UTF-8, else the parse error to report.
static const char* CutSequence(const TiXmlDocument* doc, bool byteOrderMark) {
    bool utf8 = byteOrderMark, declared = false;
    for (const TiXmlNode* top = doc->FirstChild(); top; top = top->NextSibling()) {
        if (utf8)
            if (const char* error = CutSequenceBelow(top)) return error;
        if (!declared && top->ToDeclaration()) {
            declared = true;
            utf8 = byteOrderMark || DeclaresUTF8(top->ToDeclaration());
        }
    }
    return 0;
}

// Element and attribute names that TinyXML reads back and XML allows: a letter,
// '_' or a byte of a multi-byte character first, then also digits, '-', '.'
// and ':'. Read as UTF-8, TinyXML skips U+FEFF, U+FFFE and U+FFFF as white
// space before a name, so a name there may not start with one.
static bool NameStart(unsigned char c) { return (unsigned)((c | 0x20) - 'a') < 26u || c == '_' || c >= 0x80; }
static bool SkippedAsWhiteSpace(const char* name) {
    return strncmp(name, "\xEF\xBB\xBF", 3) == 0 || strncmp(name, "\xEF\xBF\xBE", 3) == 0 ||
           strncmp(name, "\xEF\xBF\xBF", 3) == 0;
}
static bool IsXMLName(const char* name, bool readAsUTF8) {
    if (!NameStart((unsigned char)name[0]) || (readAsUTF8 && SkippedAsWhiteSpace(name))) return false;
    for (const char* p = name + 1; *p; ++p) {
        unsigned char c = (unsigned char)*p;
        if (!NameStart(c) && (unsigned)(c - '0') >= 10u && c != '-' && c != '.' && c != ':') return false;
    }
    return true;
}

// A comment text may not hold "--" nor end with '-' (its closing "-->" follows).
static bool IsCommentText(const char* text) {
    size_t n = strlen(text);
    return !strstr(text, "--") && (n == 0 || text[n - 1] != '-');
}

// Levels of elements from the document down to el (the root is level 1).
static int DepthOf(const TiXmlElement* el) {
    int depth = 0;
    for (const TiXmlNode* n = el; n && n->ToElement(); n = n->Parent()) ++depth;
    return depth;
}

// Whether el may take one more attribute of that name (an existing one is overwritten).
static bool RoomForAttribute(const TiXmlElement* el, const char* name) {
    if (el->Attribute(name)) return true;
    int count = 0;
    for (const TiXmlAttribute* a = el->FirstAttribute(); a; a = a->Next()) ++count;
    return count < kMaxAttributes;
}

// TinyXML keeps a declaration's values as it read them (from single quotes,
// with entities decoded, without quotes and entities kept, or running on
// through the document past an unclosed quote) and writes them between double
// quotes as they are: a value holding '"' or '&' would be saved in a form
// that reads back differently or not at all. No well-formed declaration
// holds either.
static bool WritesBack(const char* value) { return !strpbrk(value, "\"&"); }

static bool DeclarationsWriteBack(const TiXmlNode* node) {
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        const TiXmlDeclaration* decl = child->ToDeclaration();
        if (decl && !(WritesBack(decl->Version()) && WritesBack(decl->Encoding()) && WritesBack(decl->Standalone())))
            return false;
        if (!DeclarationsWriteBack(child)) return false;  // as deep as the bounds allow
    }
    return true;
}

// Null when the parsed document may be used, else the parse error to report.
static const char* ParseError(const TiXmlDocument* doc, bool byteOrderMark) {
    if (doc->Error()) return doc->ErrorDesc();
    if (!DeclarationsWriteBack(doc)) return "Error parsing Declaration: a value holds '\"' or '&'.";
    return CutSequence(doc, byteOrderMark);
}

// ---------------------------------------------------------------------------
// Opening, creating, closing
// ---------------------------------------------------------------------------
// In a UTF-8 document TinyXML steps over a lead byte by the whole length of
// its sequence (up to 4 bytes: 0xF0 to 0xF4) without looking for the
// terminator in between, so a lead byte at the end of a text or an attribute
// value lands it up to 3 bytes past the terminator, where it reads on. The
// document is parsed with that many more zeros after it, so every such step
// ends on a zero inside the buffer.
static const size_t kZerosPastTerminator = 3;

// Parses the document's bytes once the walk has found them within the bounds;
// text gets the zeros TinyXML may read. Null, or the error that refuses the
// document; *byteOrderMark tells whether it begins with a byte-order mark.
static const char* ParseText(TiXmlDocument* doc, std::string* text, bool* byteOrderMark) {
    *byteOrderMark = text->compare(0, 3, "\xEF\xBB\xBF") == 0;
    text->append(kZerosPastTerminator, '\0');
    const char* bounds = cXMLBoundsWalk::Check(text->c_str());
    if (bounds) return bounds;
    doc->Parse(text->c_str(), 0, TIXML_DEFAULT_ENCODING);
    return ParseError(doc, *byteOrderMark);
}

// The whole of a regular file (never a FIFO or a device, which could block or
// never end); false with errno set when it cannot be opened or read.
static bool ReadRegularFile(const char* file, std::string* out) {
    FdHolder fd(OpenRegularFile(file));
    int64_t len = fd.fd >= 0 ? FileLength(fd.fd) : -1;
    if (len < 0) return false;
    out->resize((size_t)len);
    int64_t got = ReadFullAt(fd.fd, &(*out)[0], (size_t)len, 0);
    if (got < 0) return false;
    out->resize((size_t)got);
    return true;
}

// Line ends as TinyXML's LoadFile gives them to its parser: CR LF and a lone CR become LF.
static void NormaliseLineEnds(std::string* text) {
    size_t to = 0;
    for (size_t from = 0; from < text->size(); ++from) {
        char c = (*text)[from];
        if (c == '\r') {
            c = '\n';
            if (from + 1 < text->size() && (*text)[from + 1] == '\n') ++from;
        }
        (*text)[to++] = c;
    }
    text->resize(to);
}

XMLHandle Kandorix_Main::XMLOpen(const char* file) {
    if (!file) return 0;
    cInternalMain* in = IInternal;
    int i = FreeSlot(in);
    if (i < 0)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.XMLOpen('%s')] Error: reached maximum limit of XML opened(%d)\n", file,
                         kXMLSlots);
    std::string text;
    // "Failed to open file" is TinyXML's own description of a file it cannot open or read.
    if (!ReadRegularFile(file, &text))
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [Kandorix.XMLOpen('%s')] Error: %s\n", file, "Failed to open file");
    NormaliseLineEnds(&text);

    std::unique_ptr<TiXmlDocument> doc(new (std::nothrow) TiXmlDocument(file));
    if (!doc)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [Kandorix.XMLOpen()] Error: not enough memory for the document.\n");
    bool byteOrderMark = false;
    const char* parseError = ParseText(doc.get(), &text, &byteOrderMark);
    if (parseError)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [Kandorix.XMLOpen('%s')] Error: %s\n", file, parseError);
    return Occupy(in, i, doc.release(), 0, byteOrderMark);
}

XMLHandle Kandorix_Main::XMLOpen(int dpf, const char* block) {
    if (dpf <= 0 || !block) return 0;
    if (!LibraryReady())
        return LogReturn(
            0, LOG_LEVEL_ERROR,
            " \xB7 [Kandorix.XMLOpen('%s','%s')] Error: Kandorix was not initialized. Aborting the XML load.\n",
            ArchiveFileName(dpf), block);
    cInternalMain* in = IInternal;
    int i = FreeSlot(in);
    if (i < 0)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.XMLOpen('%s','%s')] Error: reached maximum limit of XML opened(%d)\n",
                         ArchiveFileName(dpf), block, kXMLSlots);
    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    if (IStuffDPF->LoadBlock(dpf, kFileBlockType, block, &blk) == 0 || !blk.data) {
        IStuffDPF->FreeBlock(&blk);
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.XMLOpen('%s','%s')] Error: block not found in the given DPF.\n",
                         ArchiveFileName(dpf), block);
    }
    // The block carries no terminator; TinyXML parses up to one.
    std::string text(blk.data, blk.size);
    IStuffDPF->FreeBlock(&blk);
    std::unique_ptr<TiXmlDocument> doc(new (std::nothrow) TiXmlDocument());
    if (!doc)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [Kandorix.XMLOpen()] Error: not enough memory for the document.\n");
    bool byteOrderMark = false;
    const char* parseError = ParseText(doc.get(), &text, &byteOrderMark);
    if (parseError)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [Kandorix.XMLOpen('%s','%s')] Error: %s\n", ArchiveFileName(dpf),
                         block, parseError);
    return Occupy(in, i, doc.release(), 0, byteOrderMark);
}

XMLHandle Kandorix_Main::XMLOpen(const char* dpfName, const char* block) {
    if (!dpfName || !block) return 0;
    if (!LibraryReady())
        return LogReturn(
            0, LOG_LEVEL_ERROR,
            " \xB7 [Kandorix.XMLOpen('%s','%s')] Error: Kandorix was not initialized. Aborting the XML load.\n",
            dpfName, block);
    return WithArchiveFile(dpfName, ARCHIVE_OPEN, (XMLHandle)0, [&](int dpf) { return XMLOpen(dpf, block); });
}

XMLHandle Kandorix_Main::XMLCreate(const char* root) {
    if (initTicks == 0xFFFFFFFF)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.XMLCreate()] Error: Kandorix was not initialized. Aborting the XML load.\n");
    if (!root) return 0;
    if (!IsXMLName(root, true))  // read as UTF-8 after the declaration
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [Kandorix.XMLCreate()] Error: '%s' is not a valid XML name.\n", root);
    cInternalMain* in = IInternal;
    int i = FreeSlot(in);
    if (i < 0)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.XMLCreate()] Error: reached maximum limit of XML opened(%d)\n", kXMLSlots);
    std::unique_ptr<TiXmlDocument> doc(new (std::nothrow) TiXmlDocument());
    if (!doc)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [Kandorix.XMLCreate()] Error: not enough memory for the document.\n");
    doc->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
    doc->LinkEndChild(new TiXmlElement(root));
    TiXmlElement* node = doc->RootElement();
    if (doc->Error() || !node)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [Kandorix.XMLCreate()] Error: %s\n", doc->ErrorDesc());
    return Occupy(in, i, doc.release(), node, false);
}

void Kandorix_Main::XMLClose(XMLHandle id) {
    sXMLSlot* slot = SlotOf(IInternal, id);
    if (slot) ReleaseSlot(slot);
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------
int Kandorix_Main::XMLSave(XMLHandle id, const char* file) {
    sXMLSlot* slot = SlotOf(IInternal, id);
    if (!slot || !file) return 0;
    MakeDirectory(file);
    // The document goes to a new file that takes the name only once it is
    // complete on the disk, so a failed save keeps the previous file whole.
    ReplacementFile out;
    FILE* fp = out.Open(file);
    bool written = fp && slot->doc->SaveFile(fp) && out.Commit();
    if (!written)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.XMLSave(%d,'%s')] Error: the document could not be written: %s\n", id, file,
                         fp ? strerror(errno) : out.Reason());
    return 1;
}

static int SaveError(XMLHandle id, int dpf, const char* block, const char* reason) {
    ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [Kandorix.XMLSave(%d,'%s','%s')] Error: %s\n", id, ArchiveFileName(dpf), block,
                   reason);
    return 0;
}

int Kandorix_Main::XMLSave(XMLHandle id, int dpf, const char* block) {
    if (!LibraryReady()) {
        ILogSystem.Msg(LOG_LEVEL_ERROR,
                       " \xB7 [Kandorix.XMLSave(%d,'%s','%s')] Error: Kandorix was not initialized. Aborting the XML save.\n",
                       id, ArchiveFileName(dpf), block ? block : "");
        return 0;
    }
    sXMLSlot* slot = SlotOf(IInternal, id);
    if (!slot || dpf <= 0 || !block) return 0;
    if (strlen(block) > (size_t)kBlockNameMax) return SaveError(id, dpf, block, "block names have at most 31 characters.");
    std::string bytes;
    if (!DocumentBytes(slot->doc, &bytes)) return SaveError(id, dpf, block, "the document could not be printed.");

    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    CopyBounded(blk.type, kFileBlockType, sizeof(blk.type));
    CopyBounded(blk.name, block, sizeof(blk.name));
    bool replacing = IStuffDPF->Search(dpf, &blk) == 1;

    // A new block is compressed; a replaced one keeps the storage mode it had.
    // The old block is marked deleted only once the new one is stored.
    CopyBounded(blk.type, kFileBlockType, sizeof(blk.type));
    CopyBounded(blk.name, block, sizeof(blk.name));
    blk.size = (Uint32)bytes.size();
    blk.data = &bytes[0];
    int stored = ReplaceArchiveBlock(dpf, &blk);
    if (stored > 0) return stored;
    return SaveError(id, dpf, block,
                     replacing ? "the block could not be stored; the previous one was kept."
                               : "the block could not be stored.");
}

int Kandorix_Main::XMLSave(XMLHandle id, const char* dpfName, const char* block) {
    if (!LibraryReady())
        return LogReturn(
            0, LOG_LEVEL_ERROR,
            " \xB7 [Kandorix.XMLSave(%d,'%s','%s')] Error: Kandorix was not initialized. Aborting the XML save.\n", id,
            dpfName ? dpfName : "", block ? block : "");
    if (!dpfName || !block) return 0;
    return WithArchiveFile(dpfName, ARCHIVE_OPEN_OR_CREATE, 0, [&](int dpf) { return XMLSave(id, dpf, block); });
}

// ---------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------
int Kandorix_Main::XMLNodeFirst(XMLHandle id) {
    sXMLSlot* slot = SlotOf(IInternal, id);
    if (!slot) return 0;
    slot->node = slot->doc->FirstChildElement();
    return slot->node ? 1 : 0;
}

// Moves the current element to next when there is one.
static int MoveTo(cInternalMain* in, XMLHandle id, TiXmlElement* next) {
    if (!next) return 0;
    in->xml[id - 1].node = next;
    return 1;
}

int Kandorix_Main::XMLNodeChild(XMLHandle id) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLNodeChild");
    return el ? MoveTo(IInternal, id, el->FirstChildElement()) : 0;
}

int Kandorix_Main::XMLNodeNext(XMLHandle id) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLNodeNext");
    return el ? MoveTo(IInternal, id, el->NextSiblingElement()) : 0;
}

int Kandorix_Main::XMLNodeParent(XMLHandle id) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLNodeParent");
    if (!el || !el->Parent()) return 0;
    return MoveTo(IInternal, id, el->Parent()->ToElement());
}

int Kandorix_Main::XMLNodePointTo(XMLHandle id, int depth, const char* name, ...) {
    sXMLSlot* slot = SlotOf(IInternal, id);
    if (!slot || depth < 1 || !name) return 0;
    va_list names;
    va_start(names, name);
    TiXmlElement* el = slot->doc->FirstChildElement(name);
    for (int level = 1; el && level < depth; ++level) {
        const char* next = va_arg(names, const char*);
        el = next ? el->FirstChildElement(next) : 0;
    }
    va_end(names);
    return MoveTo(IInternal, id, el);
}

char* Kandorix_Main::XMLNodeGetName(XMLHandle id) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLNodeGetName");
    return el ? (char*)el->Value() : 0;
}

// ---------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------
// Whether the saved document of handle id is read as UTF-8 where node lies.
static bool ReadAsUTF8(cInternalMain* in, XMLHandle id, const TiXmlNode* node) {
    return ReadAsUTF8(&in->xml[id - 1], node);
}

int Kandorix_Main::XMLNodeCreate(XMLHandle id, const char* name) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLNodeCreate");
    if (!el || !name) return 0;
    if (!IsXMLName(name, ReadAsUTF8(IInternal, id, el)))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.XMLNodeCreate(%d)] Error: '%s' is not a valid XML name.\n", id, name);
    if (DepthOf(el) >= kMaxDepth)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.XMLNodeCreate(%d)] Error: elements nest at most %d levels deep.\n", id,
                         kMaxDepth);
    TiXmlNode* added = el->InsertEndChild(TiXmlElement(name));
    return added ? MoveTo(IInternal, id, added->ToElement()) : 0;
}

int Kandorix_Main::XMLNodeRename(XMLHandle id, const char* name) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLNodeRename");
    if (!el || !name) return 0;
    if (!IsXMLName(name, ReadAsUTF8(IInternal, id, el)))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.XMLNodeRename(%d)] Error: '%s' is not a valid XML name.\n", id, name);
    el->SetValue(name);
    return 1;
}

int Kandorix_Main::XMLNodeRemove(XMLHandle id) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLNodeRemove");
    if (!el || !el->Parent()) return 0;
    TiXmlNode* parent = el->Parent();
    if (!parent->RemoveChild(el)) return 0;
    // The removed element is gone: its parent element (if any) is current now.
    IInternal->xml[id - 1].node = parent->ToElement();
    return 1;
}

template <class T>
static T* FirstChildOf(TiXmlElement* el, T* (TiXmlNode::*as)()) {
    for (TiXmlNode* child = el->FirstChild(); child; child = child->NextSibling()) {
        T* found = (child->*as)();
        if (found) return found;
    }
    return 0;
}

static TiXmlText* FirstText(TiXmlElement* el) { return FirstChildOf<TiXmlText>(el, &TiXmlNode::ToText); }
static TiXmlComment* FirstComment(TiXmlElement* el) { return FirstChildOf<TiXmlComment>(el, &TiXmlNode::ToComment); }

char* Kandorix_Main::XMLTextGet(XMLHandle id) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLTextGet");
    TiXmlText* text = el ? FirstText(el) : 0;
    return text ? (char*)text->Value() : 0;
}

int Kandorix_Main::XMLTextSet(XMLHandle id, const char* text) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLTextSet");
    if (!el || !text) return 0;
    TiXmlText* old = FirstText(el);
    // A text read back whole ends on a whole sequence: the one appended must hold whole ones too.
    if (!(old && old->CDATA()) && ReadAsUTF8(IInternal, id, el) && !WholeSequences(text, true))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.XMLTextSet(%d)] Error: the text holds an incomplete UTF-8 sequence.\n", id);
    if (old) {
        old->SetValue(std::string(old->Value()) + text);
        return 1;
    }
    return el->InsertEndChild(TiXmlText(text)) ? 1 : 0;
}

int Kandorix_Main::XMLTextRemove(XMLHandle id) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLTextRemove");
    TiXmlText* text = el ? FirstText(el) : 0;
    return text && el->RemoveChild(text) ? 1 : 0;
}

char* Kandorix_Main::XMLCommentGet(XMLHandle id) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLCommentGet");
    TiXmlComment* comment = el ? FirstComment(el) : 0;
    return comment ? (char*)comment->Value() : 0;
}

int Kandorix_Main::XMLCommentSet(XMLHandle id, const char* text) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLCommentSet");
    if (!el || !text) return 0;
    if (!IsCommentText(text))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.XMLCommentSet(%d)] Error: a comment may not hold \"--\" nor end with '-'.\n",
                         id);
    TiXmlComment comment(text);
    TiXmlNode* first = el->FirstChild();
    TiXmlNode* added = first ? el->InsertBeforeChild(first, comment) : el->InsertEndChild(comment);
    return added ? 1 : 0;
}

int Kandorix_Main::XMLCommentRemove(XMLHandle id) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLCommentRemove");
    TiXmlComment* comment = el ? FirstComment(el) : 0;
    return comment && el->RemoveChild(comment) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------
int Kandorix_Main::XMLAttributeGet(XMLHandle id, const char* name, double* out) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLAttributeGet");
    if (!el || !name || !out) return 0;
    return el->QueryDoubleAttribute(name, out) == TIXML_SUCCESS ? 1 : 0;
}

int Kandorix_Main::XMLAttributeGet(XMLHandle id, const char* name, int* out) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLAttributeGet");
    if (!el || !name || !out) return 0;
    return el->QueryIntAttribute(name, out) == TIXML_SUCCESS ? 1 : 0;
}

int Kandorix_Main::XMLAttributeGet(XMLHandle id, const char* name, char** out) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLAttributeGet");
    if (!el || !name || !out) return 0;
    *out = (char*)el->Attribute(name);
    return *out ? 1 : 0;
}

// The current element when name may be set on it, else null (reason logged).
static TiXmlElement* SettableAttribute(cInternalMain* in, XMLHandle id, const char* name) {
    TiXmlElement* el = CurrentElement(in, id, "XMLAttributeSet");
    if (!el || !name) return 0;
    if (!IsXMLName(name, ReadAsUTF8(in, id, el)))
        return LogReturn((TiXmlElement*)0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.XMLAttributeSet(%d)] Error: '%s' is not a valid XML name.\n", id, name);
    if (!RoomForAttribute(el, name))
        return LogReturn((TiXmlElement*)0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.XMLAttributeSet(%d)] Error: an element holds at most %d attributes.\n", id,
                         kMaxAttributes);
    return el;
}

int Kandorix_Main::XMLAttributeSet(XMLHandle id, const char* name, double value) {
    TiXmlElement* el = SettableAttribute(IInternal, id, name);
    if (!el) return 0;
    el->SetDoubleAttribute(name, value);
    return 1;
}

int Kandorix_Main::XMLAttributeSet(XMLHandle id, const char* name, int value) {
    TiXmlElement* el = SettableAttribute(IInternal, id, name);
    if (!el) return 0;
    el->SetAttribute(name, value);
    return 1;
}

int Kandorix_Main::XMLAttributeSet(XMLHandle id, const char* name, const char* value) {
    TiXmlElement* el = SettableAttribute(IInternal, id, value ? name : 0);  // a null value fails as a null name
    if (!el || !value) return 0;
    if (ReadAsUTF8(IInternal, id, el) && !WholeSequences(value, true))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [Kandorix.XMLAttributeSet(%d)] Error: the value holds an incomplete UTF-8 sequence.\n",
                         id);
    el->SetAttribute(name, value);
    return 1;
}

int Kandorix_Main::XMLAttributeRemove(XMLHandle id, const char* name) {
    TiXmlElement* el = CurrentElement(IInternal, id, "XMLAttributeRemove");
    if (!el || !name) return 0;
    el->RemoveAttribute(name);
    return 1;
}
