// Writes the seed corpus of fuzz_import into the folder given: descriptions
// in the layout the export writes, naming the image files the target makes
// (fx.bmp, fx.png, sheet.bmp, sheet.png, font.bmp, font.png), with every kind
// of element, sprite animations that miss or overrun, and odd counts.
#include <stdio.h>

#include <string>

static int g_written = 0;

// Writes the bytes as they are and counts the file only when fclose succeeds.
static void Seed(const std::string& dir, const char* name, const std::string& bytes) {
    FILE* f = fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    if (fclose(f) == 0) ++g_written;
}

// totalblocks is written as given, so it need not match the elements: every holds nine elements
// while every_kind.xml declares 8, and counts.xml declares -3.
static std::string Description(const char* source, int total, const std::string& elements) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<DPF_file source=\"" + std::string(source) +
           "\" date=\"Mon Jan  1 00:00:00 2026&#x0A;\" tavrick_version=\"1.2\" totalblocks=\"" +
           std::to_string(total) + "\">\n" + elements + "</DPF_file>\n";
}

// The frame elements written need not match frames. frameElements 0 gives a self-closing element;
// otherwise frame ids count from 0 with 40, 50, 60 ms and so on.
static std::string Animation(int id, int type, int status, int frames, int start, int end, int frameElements) {
    std::string a = "    <animation id=\"" + std::to_string(id) + "\" type=\"" + std::to_string(type) + "\" status=\"" +
                    std::to_string(status) + "\" frames=\"" + std::to_string(frames) +
                    "\" hotx=\"-2\" hoty=\"3\" starframe=\"" + std::to_string(start) + "\" endframe=\"" +
                    std::to_string(end) + "\"";
    if (frameElements == 0) return a + " />\n";
    a += ">\n";
    for (int f = 0; f < frameElements; ++f)
        a += "      <frame id=\"" + std::to_string(f) + "\" ms=\"" + std::to_string(40 + 10 * f) + "\" />\n";
    return a + "    </animation>\n";
}

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    // Animation types 2, 4 and 8 are ANIM_LOOP, ANIM_PINGPONG and ANIM_ONESHOT. Status 4096 is
    // ANIM_LEFT, 32768 is ANIM_NORMAL and 32769 is ANIM_NORMAL + 1. The first image name carries a
    // character reference, and "ground" has a colorkey of -1.
    std::string every =
        "  <image name=\"caf&#xE9;\" surface=\"fx.bmp\" alphablending=\"per-surface\" alphavalue=\"128\" "
        "colorkey=\"5\" />\n"
        "  <image name=\"glow\" surface=\"fx.png\" alphablending=\"per-pixel\" />\n"
        "  <tile name=\"ground\" surface=\"sheet.bmp\" alphablending=\"per-surface\" alphavalue=\"255\" "
        "colorkey=\"-1\" xposition=\"10\" yposition=\"-20\" tileset=\"enabled\" xoffset=\"8\" yoffset=\"8\" />\n"
        "  <tile name=\"sky\" surface=\"sheet.png\" alphablending=\"per-pixel\" xposition=\"0\" yposition=\"0\" "
        "tileset=\"disabled\" />\n"
        "  <sprite name=\"hero\" surface=\"sheet.bmp\" alphablending=\"per-surface\" alphavalue=\"200\" "
        "colorkey=\"0\" xoffset=\"8\" yoffset=\"8\">\n" +
        Animation(0, 4, 4096, 3, 1, 2, 3) + Animation(1, 2, 32769, 3, 0, 3, 3) +
        "  </sprite>\n"
        "  <sprite name=\"ghost\" surface=\"sheet.png\" alphablending=\"per-pixel\" xoffset=\"12\" yoffset=\"8\">\n" +
        Animation(0, 8, 32768, 2, 0, 2, 2) + Animation(1, 2, 32769, 2, 0, 2, 2) +
        "  </sprite>\n"
        "  <font name=\"sans\" surface=\"font.bmp\" alphablending=\"per-surface\" alphavalue=\"255\" kerning=\"1\" />\n"
        "  <font name=\"soft\" surface=\"font.png\" alphablending=\"per-pixel\" kerning=\"-1\" />\n"
        "  <button name=\"ok\" />\n";
    Seed(dir, "every_kind.xml", Description("a.dpf", 8, every));
    Seed(dir, "one_image.xml",
         Description("b.dpf", 1, "  <image name=\"x\" surface=\"fx.bmp\" alphablending=\"per-surface\" />\n"));
    Seed(dir, "replaced.xml",
         Description("c.dpf", 2,
                     "  <image name=\"x\" surface=\"fx.bmp\" alphablending=\"per-surface\" />\n"
                     "  <image name=\"x\" surface=\"fx.png\" alphablending=\"per-pixel\" />\n"));
    // "odd" has animation id 5 with 3 frames but one frame element, and animation 0 declaring 9
    // frames with two. "bare" has no animations, and "flat" has no alphablending and a yoffset of
    // 0.
    std::string odd =
        "  <sprite name=\"odd\" surface=\"sheet.bmp\" alphablending=\"per-surface\" xoffset=\"8\" yoffset=\"8\">\n" +
        Animation(5, 2, 32768, 3, 0, 3, 1) + Animation(0, 4, 32768, 9, 0, 3, 2) + "  </sprite>\n"
        "  <sprite name=\"bare\" surface=\"sheet.bmp\" alphablending=\"per-surface\" xoffset=\"8\" yoffset=\"8\" />\n"
        "  <sprite name=\"flat\" surface=\"sheet.bmp\" xoffset=\"8\" yoffset=\"0\" />\n";
    // A source with a folder part.
    Seed(dir, "odd_sprites.xml", Description("d/e.dpf", 3, odd));
    Seed(dir, "counts.xml", Description("f.dpf", -3, every));
    // An empty source attribute.
    Seed(dir, "no_source.xml", Description("", 1, every));
    printf("%d seeds written\n", g_written);
    // Success only when all six files were written.
    return g_written == 6 ? 0 : 1;
}
