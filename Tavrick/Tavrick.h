// Tavrick's own declarations: the export of an archive to an XML description
// with image files, the import of such a description into an archive, and the
// text and path rules both sides share. Only the kit's public header is used.
#ifndef TAVRICK_H
#define TAVRICK_H

#include <stddef.h>

#include <string>

#define TAVRICK_VERSION "1.2"

// Archive path, description path and image paths hold at most this many bytes.
const size_t kMaxToolPath = 127;

// Export of the archive `path` (extension ".dpf") to path-less-extension
// ".xml" and a folder of PNG/BMP files: 1 when the archive was read, else 0.
int ExportDPF(const char* path);
// Import of the description `path` into the archive it names: 1 when the
// description was read and the archive opened or created, else 0.
int ImportXML(const char* path);
// Marks block (type, name) of archive dpf deleted: the archive's result, 0 for dpf -1.
int DeleteBlock(int dpf, const char* type, const char* name);

// The archive an import writes: a working copy beside it (a new archive
// when there is none), which takes the archive's name only on Commit, so
// that a failed or killed import leaves the archive as it was. From Open to
// Commit or Discard the import has its turn: another import into the same
// archive waits in Open until then.
class WorkCopy {
public:
    WorkCopy() : dpf(0), turn_(-1) {}
    ~WorkCopy();  // discards the copy unless it was committed
    // The copy of archive `source` (as the description names it), which lies
    // at `real` (where that path leads, WhereItLeads): its handle, or 0 with
    // the reason printed (none when the archive itself does not open).
    int Open(const std::string& source, const std::string& real);
    // Closes the copy and puts it in the archive's place; false, with the
    // reason printed, when it could not (the archive is then as it was).
    bool Commit();
    void Discard();
    int dpf;

private:
    int Create();
    int Fail(const char* what, int err);
    void TakeTurn();
    void EndTurn();
    std::string source_, target_, temp_;
    int turn_;  // the locked folder's descriptor, -1 without a turn
    WorkCopy(const WorkCopy&);
    WorkCopy& operator=(const WorkCopy&);
};

// Progress and messages go to the standard output, flushed at once so that
// lines ending in '\r' show on a terminal.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Block names are ISO-8859-1 bytes, the description is UTF-8 text.
std::string Latin1ToUtf8(const std::string& latin1);
// False when the text is not UTF-8 or holds a character beyond U+00FF.
bool Utf8ToLatin1(const std::string& utf8, std::string* latin1);
bool IsUtf8(const std::string& text);

// The part of an image file name made from a block name: its UTF-8 form with
// '/', '\\', ':' and control characters replaced by '_'.
std::string FileNameOf(const std::string& latin1Name);
// Whether a path has a ".." component ('/' and '\\' both separate: the kit
// turns '\\' into '/' when it creates folders).
bool HasParentComponent(const std::string& path);
// Whether a path starts at the root ('\\' too, for the same reason).
bool IsAbsolutePath(const std::string& path);
bool HasControlBytes(const std::string& text);
// The folder a description lies in, as an absolute path without links, "."
// or "..": where the absolute paths of its own export point to. Empty when
// it cannot be found.
std::string DescriptionFolder(const char* description);
// Where a path really leads: the canonical form of its longest leading part
// that exists, with the names not there yet appended (they hold no link).
// Empty when a part that is there cannot be followed (a link to a missing
// name, a loop, a folder that may not be searched).
std::string WhereItLeads(const std::string& path);
// Whether canonical path `real` is canonical `folder` or lies below it.
bool IsInside(const std::string& real, const std::string& folder);

// The folders an import may reach, both canonical: the one it runs in and
// the description's own. A path is judged by where it really leads, links
// followed: a relative path must lead into either folder, an absolute one
// into the description's (as the export of an archive named by its absolute
// path writes them).
struct ImportPlaces {
    enum Verdict { FINE, PARENT, ABSOLUTE_OUTSIDE, UNFOLLOWABLE, OUTSIDE };
    explicit ImportPlaces(const char* description);
    // Whether an archive or image path may be used; *real is where it leads
    // (empty when it cannot be found).
    Verdict Judge(const std::string& path, std::string* real) const;
    std::string work, description;
};
// Why a description's archive path is refused, or null when it may be used;
// *real is then where it leads.
const char* SourcePathProblem(const std::string& source, const ImportPlaces& places, std::string* real);

// The colour a PNG file marks as fully transparent, as the kit's PNG reader
// decodes the file: a palette entry (for grey images the grey level, which is
// its own entry), a colour of an RGB image, or none (also when its
// transparency decodes as an alpha channel).
struct PngKey {
    enum Kind { NONE, INDEX, COLOUR };
    Kind kind = NONE;
    int index = -1;
    unsigned char r = 0, g = 0, b = 0;
};
// False, with *key NONE, for a file that marks none or is no PNG.
bool ReadPngKey(const std::string& file, PngKey* key);

// Text to echo on the console: control bytes shown as '?'.
std::string Printable(const std::string& text);

#endif
