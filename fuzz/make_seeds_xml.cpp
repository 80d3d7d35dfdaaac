// Writes the seed corpus of fuzz_xml into the folder given: a configuration
// file as the kit saves it, a document built through the XML handles, and a
// few written by hand with the constructs a parser must get right.
#include "FuzzSupport.h"

static int g_written = 0;

static void Seed(const std::string& dir, const char* name, const std::string& bytes) {
    g_written += WriteSeedFile(dir, name, -1, bytes);
}

// Builds a document through a handle, saves it to a file and returns that file's bytes, or an
// empty string when XMLCreate gives no handle.
static std::string BuiltDocument() {
    XMLHandle id = Kandorix.XMLCreate("level");
    if (!id) return std::string();
    Kandorix.XMLCommentSet(id, " made by the seed writer ");
    Kandorix.XMLAttributeSet(id, "name", "first");
    Kandorix.XMLAttributeSet(id, "width", 40);
    Kandorix.XMLAttributeSet(id, "gravity", 9.81);
    for (int i = 0; i < 3; ++i) {
        // Attributes and text set after XMLNodeCreate go to the element the handle then points at.
        // The two XMLNodeParent calls undo the two creations, returning to the level where the
        // loop began.
        Kandorix.XMLNodeCreate(id, "item");
        Kandorix.XMLAttributeSet(id, "x", i * 16);
        // The value holds characters that the writer must escape inside an attribute.
        Kandorix.XMLAttributeSet(id, "value", "a < b & \"c\"");
        Kandorix.XMLTextSet(id, "text of the item");
        Kandorix.XMLNodeCreate(id, "sub");
        Kandorix.XMLNodeParent(id);
        Kandorix.XMLNodeParent(id);
    }
    Kandorix.XMLSave(id, "seed_doc.xml");
    Kandorix.XMLClose(id);
    std::string bytes = ReadWholeFile("seed_doc.xml");
    remove("seed_doc.xml");
    return bytes;
}

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    if (!StartWithoutScreen()) return 1;

    // SaveConfig with no archive and a null record writes `config`, so these values end up in the
    // seed.
    Kandorix.config.resolutionX = 800;
    Kandorix.config.resolutionY = 600;
    if (Kandorix.SaveConfig(0, "seed_setup.xml", 0)) {
        std::string setup = ReadWholeFile("seed_setup.xml");
        Seed(dir, "config.xml", setup);
    }
    remove("seed_setup.xml");
    Seed(dir, "built.xml", BuiltDocument());

    // Declares ISO-8859-1, and the x element holds the single byte 0xE9.
    Seed(dir, "declaration.xml",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
         "<!DOCTYPE root>\n<root a='1' value=\"2.5\" x=\"-7\"><a/><value>&lt;&amp;&gt;&quot;&apos;&#65;&#x42;</value>"
         "<![CDATA[raw <text> here]]><!-- a comment --><x>caf\xE9</x></root>\n");
    Seed(dir, "siblings.xml", "<r><a><b><c/></b></a><a x=\"1\"/><a x=\"2\">t<b/>u</a></r>");
    // End tags out of order: </a> closes while <b> is still open.
    Seed(dir, "unclosed.xml", "<r><a x=\"1\"><b></a></r>");
    // Out-of-range values, for LoadConfig's clamping.
    Seed(dir, "config_partial.xml",
         "<setup><general mtfriendly=\"300\"/><video resolutionx=\"-1\" resolutiony=\"99999\" colordepth=\"7\"/>"
         "<audio enable=\"2\" frequency=\"1\"/></setup>");
    Kandorix.Quit();
    printf("%d seeds\n", g_written);
    return g_written > 0 ? 0 : 1;
}
