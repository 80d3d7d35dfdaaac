// Controls from definitions: Create's checks and messages, full tables,
// missing images, what each type takes from its definition, clones, the
// 24-byte "BUT" block field by field, Save's result codes, hostile blocks and
// names, Delete, and the forms that open an archive file for the call.
#include <gtest/gtest.h>
#include <stdint.h>
#include <sys/stat.h>

#include <string>

#include "ArchiveHelpers.h"
#include "ButtonFixtures.h"

namespace {

// Adds two helpers: one rebuilds the prefix that Create writes before its messages, and one reads
// a block's raw bytes from the fixture's archive.
class ButtonDefsTest : public ButtonTest {
protected:
    // The definition pointer is printed in hex through uintptr_t, so a null definition shows as
    // 0x0. The name and the archive name appear in quotes exactly as passed, and snprintf cuts
    // anything beyond 256 bytes.
    std::string CreateTag(const IButtonNew* def, const char* name, int master, const char* arch) {
        char buf[256];
        snprintf(buf, sizeof(buf), " \xB7 [IButton->Create(0x%lx,'%s',%d,'%s')] ", (unsigned long)(uintptr_t)def, name,
                 master, arch);
        return buf;
    }
    // The tests below compare the result with "-" to mean that no block of that type and name
    // exists.
    std::string Block(const char* type, const char* name) { return LoadBlockBytes(IStuffDPF, dpf, type, name, "-"); }
};

// A callback that does nothing. Its address is only compared after Create, Clone and Load.
void Nothing(void*, void*) {}

// Every refusal must leave the table empty. A 24-character name is then accepted, while 25
// characters are refused with the message shown.
TEST_F(ButtonDefsTest, CreateRefusesBadDefinitionsWithTheirMessages) {
    ASSERT_TRUE(StoreLooks(dpf, "ok"));
    const std::string name24(24, 'n'), name25(25, 'n');
    ASSERT_TRUE(StoreLooks(dpf, name24));
    IButtonNew good = Def(BUTTON_NORMAL, 10, 10);
    // Each variant differs from the good definition in one field, so each case checks one rule: a
    // select colour of 0xFFFFFFFF, or type 0, 3 or 128.
    IButtonNew white = good, type0 = good, type3 = good, type128 = good;
    white.colorselect = 0xFFFFFFFF;
    type0.type = 0;
    type3.type = 3;
    type128.type = 128;
    const char* arch = IStuffDPF->GetFilename(dpf);
    struct {
        IButtonNew* def;
        const char* name;
        int dpf;
        const char* error;
    } cases[] = {
        {nullptr, "ok", dpf, "Error: wrong parameters.\n"},
        {&good, nullptr, dpf, "Error: wrong parameters.\n"},  // a missing name prints as empty
        {&white, "ok", dpf, "Error: wrong parameters.\n"},
        {&type0, "ok", dpf, "Error: wrong parameters.\n"},
        {&type3, "ok", dpf, "Error: wrong parameters.\n"},
        {&type128, "ok", dpf, "Error: wrong parameters.\n"},
        {&good, "ok", 0, "Error: wrong parameters.\n"},
        {&good, name25.c_str(), dpf, "Error: button name too long, limit on 25 characters.\n"},
    };
    for (const auto& c : cases) {
        logs->Reset();
        EXPECT_EQ(-1, IButton->Create(c.def, c.name, 0, c.dpf));
        // A null name prints as empty. The archive's file name is printed only for the fixture's
        // handle; for handle 0 it prints as empty.
        std::string want = CreateTag(c.def, c.name ? c.name : "", 0, c.dpf == dpf ? arch : "") + c.error;
        EXPECT_EQ(want, logs->Tail());
    }
    // None of the refused calls took a slot, so the first accepted control gets ID 1 and keeps its
    // full 24-character name.
    EXPECT_EQ(0, IButton->GetNum());
    EXPECT_EQ(1, IButton->Create(&good, name24.c_str(), 0, dpf));
    EXPECT_STREQ(name24.c_str(), IButton->GetName(1));
}

// Layer 3's IDs run from 301 upward, one per slot, so 32 creates fill it and the 33rd is refused
// with a warning naming the layer.
TEST_F(ButtonDefsTest, FullTablesRefuseWithAWarning) {
    ASSERT_TRUE(StoreLooks(dpf, "b"));
    IButtonNew d = Def(BUTTON_NORMAL, 10, 10);
    IButton->SetLayer(3);
    for (int i = 0; i < BUTTON_SLOTS; ++i) ASSERT_EQ(301 + i, IButton->Create(&d, "b", 0, dpf));
    logs->Reset();
    EXPECT_EQ(-1, IButton->Create(&d, "b", 0, dpf));
    EXPECT_TRUE(logs->Has("Warning: we have reached maximum buttons number(32) in this layer(3).\n"));
    // Clone fails here because no master exists yet, before any check of the layer's room.
    EXPECT_EQ(-1, IButton->Clone(1000));  // no master yet

    // Masters are numbered from 1000 whatever the current layer, and 100 of them fit. The 101st is
    // refused with its own warning.
    for (int i = 0; i < BUTTON_MASTERS; ++i) ASSERT_EQ(1000 + i, IButton->Create(&d, "b", 1, dpf));
    logs->Reset();
    EXPECT_EQ(-1, IButton->Create(&d, "b", 1, dpf));
    EXPECT_TRUE(logs->Has("Warning: we have reached the maximum master buttons limit(100).\n"));
    logs->Reset();
    // Master 1099 exists, but its clone would go into the full layer 3, so Clone fails with that
    // layer's warning under its own tag.
    EXPECT_EQ(-1, IButton->Clone(1099));
    EXPECT_EQ(" \xB7 [IButton->Clone(1099)] Warning: we have reached maximum buttons number(32) in this layer(3).\n",
              logs->Tail());
    EXPECT_EQ(32, IButton->GetNum());
}

// "cx" lacks the Selected look that a complex control needs, "half" has only the Pressed image,
// and "none" has no images. Each failure logs both errors, frees the tiles it had loaded and
// leaves the first slot free.
TEST_F(ButtonDefsTest, MissingImagesLeaveNothingBehind) {
    Looks noSelect;
    noSelect.select = false;
    ASSERT_TRUE(StoreLooks(dpf, "cx", noSelect));
    ASSERT_TRUE(StoreLook(dpf, "half_p", 40, 20, kPressRgb));
    // The live tile count taken before the loop. A failed Create must end with the same number.
    int tiles = Kandorix.liveTileCount;
    struct {
        int type;
        const char* name;
    } cases[] = {{BUTTON_COMPLEX, "cx"}, {BUTTON_NORMAL, "half"}, {BUTTON_CHECK, "none"}};
    for (const auto& c : cases) {
        logs->Reset();
        IButtonNew d = Def(c.type, 10, 10);
        EXPECT_EQ(-1, IButton->Create(&d, c.name, 0, dpf));
        EXPECT_TRUE(logs->Has("Error: we could not find valid tiles for this kind of button.\n")) << c.name;
        EXPECT_TRUE(logs->Has("Error: tile not found.\n")) << c.name;
        EXPECT_EQ(tiles, Kandorix.liveTileCount);
        EXPECT_TRUE(In()->layer[0][0].free);
    }
    // None of the three refusals added a control.
    EXPECT_EQ(0, IButton->GetNum());
    // Without the Selected look the same images make a plain button.
    IButtonNew plain = Def(BUTTON_NORMAL, 10, 10);
    // With the same images, a normal button succeeds, so only the complex type asks for the
    // Selected look.
    EXPECT_EQ(1, IButton->Create(&plain, "cx", 0, dpf));
}

// The stored looks are 120 x 24 pixels, which sets the hit box and the input box's text rectangle.
TEST_F(ButtonDefsTest, EachTypeTakesWhatItNeedsFromItsDefinition) {
    Looks box{120, 24};
    ASSERT_TRUE(StoreLooks(dpf, "c", box));
    struct {
        int type;
        int range, value;         // in the definition
        int wantRange, wantValue;  // in the slot
    } cases[] = {
        {BUTTON_SLIDER, 10, 99, 10, 99},       // taken unchecked
        {BUTTON_PROGRESSBAR, -4, -1, -4, -1},
        {BUTTON_CHECK, 7, 3, 1, 0},             // unchecked whatever the definition holds
        {BUTTON_NORMAL, 7, 3, 0, 0},
        {BUTTON_INPUTBOX, 7, 3, 0, 0},
    };
    for (const auto& c : cases) {
        // Position (30, 40), the case's range and value, key k, and select colour 0x00FF8000. The
        // colour must come back mapped to the screen as (255, 128, 0).
        IButtonNew d = Def(c.type, 30, 40, c.range, c.value, SDLK_k, 0x00FF8000);
        d.function = Nothing;
        int id = IButton->Create(&d, "c", 0, dpf);
        ASSERT_GT(id, 0);
        IButtonData* b = Slot(id);
        EXPECT_EQ(c.wantRange, b->range) << ButtonTypeName(c.type);
        EXPECT_EQ(c.wantValue, b->value) << ButtonTypeName(c.type);
        EXPECT_EQ(SDL_MapRGB(Kandorix.screen->format, 255, 128, 0), b->colorselect);
        EXPECT_EQ(SDLK_k, b->key);
        EXPECT_EQ(Nothing, b->function);
        EXPECT_EQ(30, b->tilenormal->GetPosX());
        EXPECT_EQ(1, b->visible);
        EXPECT_EQ(1, b->state);
        // The text rectangle starts one pixel right of the control and is one pixel narrower: x 30
        // + 1 = 31, width 120 - 1 = 119, with the full height of 24.
        if (c.type == BUTTON_INPUTBOX) {
            EXPECT_EQ(31, b->textrect.x);
            EXPECT_EQ(40, b->textrect.y);
            EXPECT_EQ(119, b->textrect.w);
            EXPECT_EQ(24, b->textrect.h);
        }
        IButton->Remove(id);
    }
    // x and y both 0: the control stays at (0, 0).
    IButtonNew origin = Def(BUTTON_NORMAL, 0, 0);
    int id = IButton->Create(&origin, "c", 0, dpf);
    EXPECT_EQ(0, Slot(id)->xposition);
    // x2 is the inclusive right edge: 0 + 120 - 1 = 119.
    EXPECT_EQ(119, Slot(id)->x2);
}

// Runs without the fixture, so it starts and quits the kit itself on a 16-bit screen. Removing the
// file first makes Create start from an empty archive.
TEST(ButtonDefs16Bit, SelectionColourIsMappedToTheScreen) {
    RequestDummyScreen(160, 120);
    Kandorix.config.colorDepth = 16;
    ASSERT_EQ(1, Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER));
    ASSERT_EQ(1, Kandorix.SetVideoMode());
    ASSERT_EQ(16, Kandorix.screen->format->BitsPerPixel);
    remove("colour16.dpf");
    int dpf = IStuffDPF->Create("colour16.dpf");
    ASSERT_TRUE(StoreLooks(dpf, "b"));
    IButtonNew d = Def(BUTTON_NORMAL, 5, 5, 0, 0, 0, 0x00FF0000);
    int id = IButton->Create(&d, "b", 0, dpf);
    // Pure red maps to 0xF800, its value on this 16-bit screen, not to the 0x00FF0000 given in the
    // definition.
    EXPECT_EQ(0xF800, IButton->GetColorSelect(id));
    IStuffDPF->Close(dpf);
    Kandorix.Quit();
}

// Clone reports "master button not found" both for a master ID that is not in use and for an ID
// below 1000.
TEST_F(ButtonDefsTest, ClonesCopyTheMasterWholeAndShareItsImages) {
    ASSERT_TRUE(StoreLooks(dpf, "m", Looks{120, 24}));
    int marker = 7;
    logs->Reset();
    EXPECT_EQ(-1, IButton->Clone(1000));
    EXPECT_EQ(-1, IButton->Clone(5));
    EXPECT_EQ(" \xB7 [IButton->Clone(1000)] Error: master button not found\n"
              " \xB7 [IButton->Clone(5)] Error: master button not found\n",
              logs->Tail());

    IButtonNew d = Def(BUTTON_INPUTBOX, 30, 40, 0, 0, SDLK_m);
    ASSERT_EQ(1000, IButton->Create(&d, "m", 1, dpf));
    IButton->SetFunction(1000, Nothing, &marker, nullptr);
    IButton->SetText(1000, "hello");
    IButton->SetLayer(1);
    // The clone goes into the current layer 1, so it takes that layer's first ID, 101.
    int id = IButton->Clone(1000);
    EXPECT_EQ(101, id);
    const IButtonData* m = Slot(1000);
    const IButtonData* c = Slot(id);
    EXPECT_EQ(1, c->cloned);
    EXPECT_EQ(1000, c->masterid);
    EXPECT_EQ(1, m->clones);
    // The clone points at the master's tile object instead of loading its own, and copies the
    // master's key, callback, parameter, text and name. The master counts one clone.
    EXPECT_EQ(m->tilenormal, c->tilenormal);
    EXPECT_EQ(m->x2, c->x2);
    EXPECT_EQ(m->textrect.x, c->textrect.x);
    EXPECT_EQ(SDLK_m, c->key);
    EXPECT_EQ(Nothing, c->function);
    EXPECT_EQ(&marker, c->param1);
    EXPECT_STREQ("hello", c->text);
    EXPECT_STREQ("m", c->name);
    // GetNum counts only the clone in layer 1, not the master.
    EXPECT_EQ(1, IButton->GetNum());
}

TEST_F(ButtonDefsTest, TheBlockHoldsTheDefinitionFieldByField) {
    ASSERT_TRUE(StoreLooks(dpf, "s"));
    IButtonNew d = Def(BUTTON_SLIDER, -3, 700, 200, 150, 321, 0x00ABCDEF);
    d.function = (IButtonFunction)(uintptr_t)0x1122334455667788ull;
    d.reserved1 = 0x5A;
    d.reserved2 = 0xBEEF;
    // The value 150 lies within the range 200, so Save accepts the slider.
    EXPECT_GT(IButton->Save(dpf, "s", &d), 0);

    std::string b = Block("BUT", "s");
    // Layout, little-endian: callback 4 bytes, key 2, type 1, reserved 1, colour 4, x 2, y 2,
    // range 2, reserved 2, value 4. For example, -3 is stored as FD FF, 700 as BC 02 and 150 as
    // 96.
    ASSERT_EQ(24u, b.size());
    const unsigned char want[24] = {0x88, 0x77, 0x66, 0x55,  // the callback's low 32 bits
                                    0x41, 0x01,              // key 321
                                    8,    0x5A,              // type, reserved
                                    0xEF, 0xCD, 0xAB, 0x00,  // colour
                                    0xFD, 0xFF, 0xBC, 0x02,  // x -3, y 700
                                    0xC8, 0x00, 0xEF, 0xBE,  // range 200, reserved
                                    0x96, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::string((const char*)want, 24), b);

    IButtonNew out;
    // Filling the output with 0xCC makes any field LoadHeader leaves unwritten show up in the
    // checks below.
    memset(&out, 0xCC, sizeof(out));
    ASSERT_EQ(1, IButton->LoadHeader(dpf, "s", &out));
    EXPECT_EQ(nullptr, out.function);  // a stored address is never called
    EXPECT_EQ(321, out.key);
    EXPECT_EQ(BUTTON_SLIDER, out.type);
    EXPECT_EQ(0x5A, out.reserved1);
    // The colour comes back as stored, not mapped to the screen.
    EXPECT_EQ(0x00ABCDEFu, out.colorselect);
    EXPECT_EQ(-3, out.xposition);
    EXPECT_EQ(700, out.yposition);
    EXPECT_EQ(200, out.range);
    EXPECT_EQ(0xBEEF, out.reserved2);
    EXPECT_EQ(150, out.value);

    // A missing name, a null name, a null output and handle 0 each give 0.
    EXPECT_EQ(0, IButton->LoadHeader(dpf, "missing", &out));
    EXPECT_EQ(0, IButton->LoadHeader(dpf, nullptr, &out));
    EXPECT_EQ(0, IButton->LoadHeader(dpf, "s", nullptr));
    EXPECT_EQ(0, IButton->LoadHeader(0, "s", &out));
}

// Load builds the control from the stored block in the current layer. The callback is not
// restored, but the key and position are.
TEST_F(ButtonDefsTest, LoadCreatesTheStoredControlWithoutItsCallback) {
    ASSERT_TRUE(StoreLooks(dpf, "b"));
    IButtonNew d = Def(BUTTON_NORMAL, 10, 20, 0, 0, SDLK_q);
    d.function = Nothing;
    ASSERT_GT(IButton->Save(dpf, "b", &d), 0);
    logs->Reset();
    int id = IButton->Load(dpf, "b", 0);
    ASSERT_EQ(1, id);
    EXPECT_EQ(nullptr, Slot(id)->function);
    EXPECT_EQ(SDLK_q, IButton->GetKey(id));
    EXPECT_EQ(20, Slot(id)->yposition);
    const std::string arch = IStuffDPF->GetFilename(dpf);
    EXPECT_TRUE(logs->Has(" \xB7 [IButton->Load('b','" + arch + "',0)] Info: added new button(1).\n"));
    // Passing 1 as the third argument makes the loaded control a master, so it gets ID 1000.
    EXPECT_EQ(1000, IButton->Load(dpf, "b", 1));

    logs->Reset();
    EXPECT_EQ(-1, IButton->Load(dpf, "nothing", 0));
    EXPECT_EQ(" \xB7 [IButton->Load('nothing','" + arch + "',0)] Error: button not found.\n", logs->Tail());
    logs->Reset();
    // A null name or handle 0 fails without logging anything, while an unknown name logs "button
    // not found".
    EXPECT_EQ(-1, IButton->Load(dpf, nullptr, 0));
    EXPECT_EQ(-1, IButton->Load(0, "b", 0));
    EXPECT_EQ("", logs->Tail());
}

// The codes follow the order of the image checks: a missing Pressed image gives -3, then Normal
// -2, then Off -4, then Selected for complex controls -5. Key 322 gives -6, a range or value
// outside its limits -7, and a bad type or a name that is too long gives 0.
TEST_F(ButtonDefsTest, SaveResultCodes) {
    Looks noSelect;
    noSelect.select = false;
    ASSERT_TRUE(StoreLooks(dpf, "all"));
    ASSERT_TRUE(StoreLooks(dpf, "plain", noSelect));
    ASSERT_TRUE(StoreLook(dpf, "p_p", 4, 4, kPressRgb));
    ASSERT_TRUE(StoreLook(dpf, "pn_p", 4, 4, kPressRgb) && StoreLook(dpf, "pn_n", 4, 4, kNormalRgb));
    const std::string long25(25, 'x');
    struct {
        const char* name;
        IButtonNew def;
        int result;
    } cases[] = {
        {"none", Def(BUTTON_NORMAL), -3},
        {"p", Def(BUTTON_NORMAL), -2},
        {"pn", Def(BUTTON_NORMAL), -4},
        {"plain", Def(BUTTON_COMPLEX), -5},
        {"all", Def(BUTTON_NORMAL, 0, 0, 0, 0, 322), -6},
        {"all", Def(BUTTON_SLIDER, 0, 0, 300, 0), -7},
        {"all", Def(BUTTON_PROGRESSBAR, 0, 0, 10, 11), -7},
        {"all", Def(BUTTON_SLIDER, 0, 0, 10, -1), -7},
        {"all", Def(BUTTON_SLIDER, 0, 0, -1, 0), -7},  // range read as unsigned
        {"all", Def(3), 0},
        {long25.c_str(), Def(BUTTON_NORMAL), 0},
        {"all", Def(BUTTON_CHECK, 0, 0, 300, -5, 321), 1},  // range and value count only for sliders and bars
    };
    for (const auto& c : cases) {
        IButtonNew def = c.def;
        int r = IButton->Save(dpf, c.name, &def);
        // A successful Save returns some positive number, so only its sign is checked.
        if (c.result > 0)
            EXPECT_GT(r, 0) << c.name;
        else
            EXPECT_EQ(c.result, r) << c.name << " type " << (int)c.def.type;
    }
    IButtonNew d = Def(BUTTON_NORMAL);
    // A block stored already is kept, and Save returns -1.
    EXPECT_EQ(-1, IButton->Save(dpf, "all", &d));  // stored already: not replaced
    // A null name, a null definition and handle 0 each give 0.
    EXPECT_EQ(0, IButton->Save(dpf, nullptr, &d));
    EXPECT_EQ(0, IButton->Save(dpf, "plain", nullptr));
    EXPECT_EQ(0, IButton->Save(0, "plain", &d));
}

// A 10-byte "BUT" block is shorter than the 24-byte header, so LoadHeader gives 0. Load fails with
// its own message and takes no slot.
TEST_F(ButtonDefsTest, ShortBlocksAndOverlongNamesReadAsNothing) {
    ASSERT_TRUE(StoreLooks(dpf, "short"));
    ASSERT_GT(AddBlockBytes(IStuffDPF, dpf, "short", "BUT", DPF_MODE_STORED, std::string(10, '\x01')), 0);
    IButtonNew out;
    EXPECT_EQ(0, IButton->LoadHeader(dpf, "short", &out));
    logs->Reset();
    EXPECT_EQ(-1, IButton->Load(dpf, "short", 0));
    const std::string arch = IStuffDPF->GetFilename(dpf);
    EXPECT_EQ(" \xB7 [IButton->Load('short','" + arch + "',0)] Error: load 'BUT' block of DPF failed!.\n",
              logs->Tail());
    EXPECT_EQ(0, IButton->GetNum());

    // A name beyond what a block name holds names no block, even when its
    // first 31 characters do.
    const std::string name31(31, 'y'), name40 = name31 + "123456789";
    // A block exists under the 31-character prefix, yet the 40-character name finds nothing
    // through LoadHeader, Load or Delete, while the short name still loads.
    ASSERT_GT(AddBlockBytes(IStuffDPF, dpf, name31.c_str(), "BUT", DPF_MODE_STORED, std::string(24, '\0')), 0);
    EXPECT_EQ(0, IButton->LoadHeader(dpf, name40.c_str(), &out));
    logs->Reset();
    EXPECT_EQ(-1, IButton->Load(dpf, name40.c_str(), 0));
    EXPECT_TRUE(logs->Has("Error: button not found.\n"));
    EXPECT_EQ(0, IButton->Delete(dpf, name40.c_str()));
    EXPECT_EQ(1, IButton->LoadHeader(dpf, name31.c_str(), &out));
}

// Delete removes the "BUT" block and the four images with the suffixes _n, _p, _o and _s, leaving
// another control's blocks alone. A second Delete finds nothing and gives 0.
TEST_F(ButtonDefsTest, DeleteRemovesTheDefinitionAndItsImages) {
    Looks noSelect;
    noSelect.select = false;
    ASSERT_TRUE(StoreLooks(dpf, "b", noSelect));
    ASSERT_TRUE(StoreLook(dpf, "b_s", 4, 4, kSelectRgb));  // removed too, whatever the type
    ASSERT_TRUE(StoreLooks(dpf, "keep"));
    IButtonNew d = Def(BUTTON_NORMAL);
    ASSERT_GT(IButton->Save(dpf, "b", &d), 0);
    ASSERT_GT(IButton->Save(dpf, "keep", &d), 0);
    EXPECT_EQ(1, IButton->Delete(dpf, "b"));
    for (const char* gone : {"b_n", "b_p", "b_o", "b_s"}) EXPECT_EQ("-", Block("TILB2", gone)) << gone;
    EXPECT_EQ("-", Block("BUT", "b"));
    EXPECT_NE("-", Block("BUT", "keep"));
    EXPECT_NE("-", Block("TILB2", "keep_n"));
    EXPECT_EQ(0, IButton->Delete(dpf, "b"));  // gone already

    // A name too long for a control deletes nothing, not even its "BUT" block.
    const std::string name25(25, 'z');
    // A 24-zero-byte "BUT" block under a 25-character name. Delete refuses the name, so the block
    // stays.
    ASSERT_GT(AddBlockBytes(IStuffDPF, dpf, name25.c_str(), "BUT", DPF_MODE_STORED, std::string(24, '\0')), 0);
    EXPECT_EQ(0, IButton->Delete(dpf, name25.c_str()));
    EXPECT_NE("-", Block("BUT", name25.c_str()));
    // A null name and handle 0 give 0.
    EXPECT_EQ(0, IButton->Delete(dpf, nullptr));
    EXPECT_EQ(0, IButton->Delete(0, "keep"));
}

// Each form taking a file name opens the archive for that one call. Save creates the file even
// when it then fails for want of images.
TEST_F(ButtonDefsTest, FileFormsOpenTheArchiveForTheCall) {
    const std::string file = ScratchDir("files") + "/buttons.dpf";
    IButtonNew d = Def(BUTTON_CHECK, 10, 10);
    EXPECT_EQ(-3, IButton->Save(file.c_str(), "c", &d));  // created, but the looks are missing
    ASSERT_TRUE(FileExists(file));
    int h = IStuffDPF->Open(file.c_str());
    ASSERT_TRUE(StoreLooks(h, "c"));
    // The handle is closed before the file forms below open the archive themselves.
    IStuffDPF->Close(h);

    EXPECT_GT(IButton->Save(file.c_str(), "c", &d), 0);
    IButtonNew out;
    EXPECT_EQ(1, IButton->LoadHeader(file.c_str(), "c", &out));
    EXPECT_EQ(BUTTON_CHECK, out.type);
    // Load and Create both go into layer 0, giving IDs 1 and 2, and Delete then leaves no header
    // to read.
    EXPECT_EQ(1, IButton->Load(file.c_str(), "c", 0));
    EXPECT_EQ(2, IButton->Create(&d, "c", 0, file.c_str()));
    EXPECT_EQ(1, IButton->Delete(file.c_str(), "c"));
    EXPECT_EQ(0, IButton->LoadHeader(file.c_str(), "c", &out));

    const std::string missing = ScratchDir("files2") + "/none.dpf";
    // For a file that does not exist, Create, Load, LoadHeader and Delete fail without creating
    // it.
    EXPECT_EQ(-1, IButton->Create(&d, "c", 0, missing.c_str()));
    EXPECT_EQ(-1, IButton->Load(missing.c_str(), "c", 0));
    EXPECT_EQ(0, IButton->LoadHeader(missing.c_str(), "c", &out));
    EXPECT_EQ(0, IButton->Delete(missing.c_str(), "c"));
    EXPECT_FALSE(FileExists(missing));
    const std::string folder = ScratchDir("files3");  // can be neither opened nor created
    // A directory can be neither opened nor created as an archive, so Save gives 0. The two
    // controls from before are all that remain.
    EXPECT_EQ(0, IButton->Save(folder.c_str(), "c", &d));
    EXPECT_EQ(2, IButton->GetNum());
}

}  // namespace
