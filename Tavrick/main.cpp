// Tavrick, the kit's console converter: given an archive (".dpf") it writes an
// XML description with one PNG/BMP file per image, tile, sprite and font;
// given such a description (".xml") it builds the archive the description names.
#include <Kandorix.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "Tavrick.h"

static const char kRule[] = "------------------------------------------------";  // 48 characters

static void Banner() {
    puts(kRule);
    printf("Tavrick - Export and Import DPF to/from XML v%s\n", TAVRICK_VERSION);
    puts("   (c) 2026 The Kandorix team");
    printf("%s\n\n", kRule);
}

// The usage text; the wait for Enter (which keeps a console window that was
// opened for the program alone) only on a terminal, so that a build or a pipe
// never waits.
static void Usage(bool wait) {
    puts(" - One parameter is needed:\n    + a DPF file, to be exported to an XML\n    + a XML file, to be imported "
         "into a DPF");
    if (!wait) return;
    puts("\nPress [ENTER] key to continue");
    fflush(stdout);
    getchar();
}

static bool AsksForHelp(const char* arg) { return strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0; }

// The argument's extension, lower-cased, in the 32-byte buffer; a longer one
// (which no supported extension is) leaves the buffer empty.
static void LowerExtension(const char* path, char ext[32]) {
    std::string all(strlen(path) + 1, '\0');
    _splitpath(path, 0, 0, 0, &all[0]);
    size_t len = strlen(all.c_str());
    ext[0] = 0;
    if (len < 32) memcpy(ext, all.c_str(), len + 1);
    _strlwr(ext);
}

// The conversion the argument's extension asks for; false when the closing
// text is an error.
static bool Convert(const char* path) {
    char ext[32];
    LowerExtension(path, ext);
    if (strcmp(ext, ".dpf") == 0) {
        Say(" - Starting process...\n");
        if (ExportDPF(path)) {
            Say("\n - DPF exported successfully to a XML + gfx resources.\n");
            return true;
        }
        Say("\n - Error! the DPF was not exported.\n");
    } else if (strcmp(ext, ".xml") == 0) {
        Say(" - Starting process...\n");
        if (ImportXML(path)) {
            Say("\n - XML imported successfully into a new DPF.\n");
            return true;
        }
        Say("\n - Error! the XML was not imported.\n");
    } else {
        Say(" - Error: input file it is not supported. Try with a DPF or XML file\n");
    }
    return false;
}

// Exit code 0 after a conversion that worked (or the usage text), 1 when the
// closing text is an error, so that a build can tell.
int main(int argc, char** argv) {
    Banner();
    if (argc < 2 || AsksForHelp(argv[1])) {
        Usage(argc < 2 && isatty(0));
        return 0;
    }
    if (Kandorix.Init(0) != 1) {
        Say(" - Error: the Kandorix library could not be started.\n");
        return 1;
    }
    bool done = Convert(argv[1]);
    Kandorix.Quit();
    return done ? 0 : 1;
}
