// Text and path rules of the converter: block names between ISO-8859-1 and
// UTF-8, image file names made from block names, and the checks on the paths
// that a description names.
#include "Tavrick.h"

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

// Each byte from 0x80 up becomes two bytes and each lower byte stays one, so the reserve covers
// the longest result; for example 0xE9 becomes 0xC3 0xA9.
std::string Latin1ToUtf8(const std::string& latin1) {
    std::string out;
    out.reserve(latin1.size() * 2);
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += (char)c;
        } else {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Length of the UTF-8 sequence at s[i] and its code point; 0 when invalid
// (overlong forms, surrogates and values beyond U+10FFFF included).
static size_t Utf8Sequence(const std::string& s, size_t i, unsigned* cp) {
    // The lead byte fixes the length and the smallest value that length may hold; C0 80 decodes to
    // 0, below the minimum 0x80, so this overlong form is refused.
    unsigned char c = (unsigned char)s[i];
    size_t len;
    unsigned v, min;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, v = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, v = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, v = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid rather than read past the end.
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char t = (unsigned char)s[i + k];
        if ((t & 0xC0) != 0x80) return 0;
        v = (v << 6) | (t & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return len;
}

bool IsUtf8(const std::string& text) {
    unsigned cp;
    for (size_t i = 0; i < text.size();) {
        size_t n = Utf8Sequence(text, i, &cp);
        if (!n) return false;
        i += n;
    }
    return true;
}

// The result is built in a local string, so *latin1 is left untouched when the text is refused; C3
// A9 gives the byte 0xE9, while E2 82 AC (U+20AC) fails as beyond U+00FF.
bool Utf8ToLatin1(const std::string& utf8, std::string* latin1) {
    std::string out;
    unsigned cp;
    for (size_t i = 0; i < utf8.size();) {
        size_t n = Utf8Sequence(utf8, i, &cp);
        if (!n || cp > 0xFF) return false;
        out += (char)cp;
        i += n;
    }
    *latin1 = out;
    return true;
}

// Characters that may not reach a file name: separators of either kind, the
// drive mark, and control characters (C0, DEL and the C1 range of ISO-8859-1).
static bool Unsafe(unsigned char c) { return c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F; }

std::string FileNameOf(const std::string& latin1Name) {
    std::string kept;
    // The C1 range 0x80 to 0x9F is replaced too, before conversion, so a name "a/b" becomes "a_b"
    // and every kept byte from 0xA0 up turns into two UTF-8 bytes.
    for (unsigned char c : latin1Name) kept += (Unsafe(c) || (c >= 0x80 && c <= 0x9F)) ? '_' : (char)c;
    return Latin1ToUtf8(kept);
}

bool HasParentComponent(const std::string& path) {
    size_t start = 0;
    // The loop runs while start equals the size, so the last component is examined even when
    // nothing follows the last separator.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        // The comparison covers the whole component, so "a/../b" has one and "a..b" or "...x" do
        // not.
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }

bool HasControlBytes(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// A folder's canonical form, or empty when it does not exist.
static std::string RealFolder(const std::string& folder) {
    char* real = realpath(folder.empty() ? "." : folder.c_str(), 0);
    std::string out = real ? real : "";
    free(real);
    return out;
}

static std::string FolderPart(const std::string& path) {
    size_t slash = path.rfind('/');
    // "/x.xml" gives "/", "d/x.xml" gives "d", and a bare name gives empty, which RealFolder reads
    // as the current folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash ? slash : 1);
}

std::string DescriptionFolder(const char* description) { return RealFolder(FolderPart(description ? description : "")); }

std::string WhereItLeads(const std::string& path) {
    if (path.empty()) return "";
    char* real = realpath(path.c_str(), 0);
    if (real) {
        std::string out = real;
        free(real);
        return out;
    }
    // Errors other than a missing name, such as a loop or a folder that may not be searched, make
    // the path unfollowable.
    if (errno != ENOENT) return "";
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return "";  // there, yet leading nowhere: a link to a missing name
    size_t slash = path.rfind('/');
    // The parent is resolved recursively, so for "out/new/a.dpf" with only "out" present the
    // result is the canonical "out" followed by "/new/a.dpf".
    std::string above = WhereItLeads(slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // ".." is refused because appending it to a canonical folder would name the folder above
    // without following it.
    if (above.empty() || name == "..") return "";
    // A trailing '/' or "." leaves an empty name or ".", which names the folder above itself.
    if (name.empty() || name == ".") return above;
    return above == "/" ? above + name : above + "/" + name;
}

bool IsInside(const std::string& real, const std::string& folder) {
    if (real.empty() || folder.empty()) return false;
    if (real == folder || folder == "/") return true;
    // The '/' after the prefix keeps "/home/ab" from counting as inside "/home/a".
    return real.size() > folder.size() && real.compare(0, folder.size(), folder) == 0 && real[folder.size()] == '/';
}

ImportPlaces::ImportPlaces(const char* description)
    : work(RealFolder(".")), description(DescriptionFolder(description)) {}

ImportPlaces::Verdict ImportPlaces::Judge(const std::string& path, std::string* real) const {
    real->clear();
    // The '..' test is purely textual and comes before any look at the file system.
    if (HasParentComponent(path)) return PARENT;
    bool absolute = IsAbsolutePath(path);
    if (absolute && path[0] != '/') return ABSOLUTE_OUTSIDE;  // a '\\' root, which names no folder here
    *real = WhereItLeads(path);
    if (real->empty()) return UNFOLLOWABLE;
    // The description's folder is tried first, so an absolute path is accepted only there and a
    // relative one falls back to the working folder.
    if (IsInside(*real, description)) return FINE;
    if (absolute) return ABSOLUTE_OUTSIDE;
    return IsInside(*real, work) ? FINE : OUTSIDE;
}

const char* SourcePathProblem(const std::string& source, const ImportPlaces& places, std::string* real) {
    real->clear();
    if (source.empty()) return "it is empty";
    if (source.size() > kMaxToolPath) return "it is longer than 127 characters";
    if (HasControlBytes(source)) return "it holds control characters";
    switch (places.Judge(source, real)) {
    case ImportPlaces::PARENT:
        return "it has a '..' component";
    case ImportPlaces::ABSOLUTE_OUTSIDE:
        return "it is an absolute path outside the description's folder";
    case ImportPlaces::UNFOLLOWABLE:
        return "it leads through a link or folder that cannot be followed";
    case ImportPlaces::OUTSIDE:
        return "it leads beyond the working folder and the description's folder";
    case ImportPlaces::FINE:
        break;
    }
    // The extension is lower-cased by hand, so "A.DPF" passes; this test comes after Judge, so
    // *real is filled even when only the extension is refused.
    std::string ext = source.size() >= 4 ? source.substr(source.size() - 4) : std::string();
    for (char& c : ext) c = (char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    if (ext != ".dpf") return "it does not end in \".dpf\"";
    return 0;
}

std::string Printable(const std::string& text) {
    std::string out(text);
    for (char& c : out)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
    return out;
}
