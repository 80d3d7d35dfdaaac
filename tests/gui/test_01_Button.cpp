// The button table: a new interface, layers, the ID rules and their lookup,
// IDs handed out and counted, removal with its messages, the images that a
// master shares with its clones, slots used again, and shut-down with
// controls left.
#include <gtest/gtest.h>

#include <string>

#include "ButtonFixtures.h"
#include "FontFixtures.h"

namespace {

// The tests of this file share ButtonTest's setup under their own name.
class ButtonModelTest : public ButtonTest {};

// The result has one character per layer, '1' for shown; a new interface gives "10000".
std::string Shown(cInternalButton* in) {
    std::string s;
    for (int l = 0; l < BUTTON_LAYERS; ++l) s += in->layervisible[l] ? '1' : '0';
    return s;
}

TEST_F(ButtonModelTest, NewInterfaceShowsLayerZeroAloneAndHoldsNothing) {
    cInternalButton* in = In();
    EXPECT_EQ(0, IButton->GetNum());
    EXPECT_EQ(0, IButton->Info(0));
    EXPECT_EQ(0, in->currentlayer);
    EXPECT_EQ("10000", Shown(in));
    EXPECT_EQ(1, in->redraw);
    EXPECT_EQ(0, in->inputfocus);
    for (int l = 0; l < BUTTON_LAYERS; ++l)
        for (int s = 0; s < BUTTON_SLOTS; ++s) {
            const IButtonData& b = in->layer[l][s];
            // Every slot of every layer starts free, in state 1 with last state 1, and with no
            // font, no normal tile and empty text.
            ASSERT_TRUE(b.free && b.state == 1 && b.laststate == 1 && !b.font && !b.tilenormal && !b.text[0]);
        }
    for (int m = 0; m < BUTTON_MASTERS; ++m) ASSERT_TRUE(in->masterbutton[m].free);
}

TEST_F(ButtonModelTest, LayersSwitchAndShow) {
    cInternalButton* in = In();
    IButton->SetLayerVisibility(1, 1);
    IButton->SetLayerVisibility(4, 1);
    IButton->SetLayer(3);  // hides every other layer, even shown ones
    EXPECT_EQ("00010", Shown(in));
    EXPECT_EQ(3, in->currentlayer);
    // 5 shows the layer and -3 hides it, so values other than 0 and 1 are accepted.
    IButton->SetLayerVisibility(1, 5);
    EXPECT_EQ("01010", Shown(in));
    EXPECT_EQ(3, in->currentlayer);
    IButton->SetLayerVisibility(1, -3);
    EXPECT_EQ("00010", Shown(in));
    // Layer numbers outside 0..4 change neither the current layer nor what is shown.
    for (char bad : {(char)5, (char)-1, (char)100}) {
        IButton->SetLayer(bad);
        IButton->SetLayerVisibility(bad, 1);
    }
    EXPECT_EQ("00010", Shown(in));
    EXPECT_EQ(3, in->currentlayer);
}

TEST_F(ButtonModelTest, LookupNamesWorkingSlotsByLayerAndSlot) {
    cInternalButton* in = In();
    struct {
        int id, layer, slot;  // layer -1: no slot
    } cases[] = {{1, 0, 0},      {32, 0, 31},    {33, -1, 0},  {100, -1, 0}, {101, 1, 0},  {132, 1, 31},
                 {133, -1, 0},   {200, -1, 0},   {201, 2, 0},  {432, 4, 31}, {433, -1, 0}, {501, -1, 0},
                 {999, -1, 0},   {0, -1, 0},     {-1, -1, 0},  {-101, -1, 0}};
    // IDs are layer × 100 + slot + 1, so 132 is layer 1, slot 31. The values 33 to 100, 433 to
    // 999, 0 and negative IDs name no slot.
    for (const auto& c : cases) {
        IButtonData* want = c.layer < 0 ? nullptr : &in->layer[c.layer][c.slot];
        EXPECT_EQ(want, in->LookForButton(c.id)) << c.id;
    }
    // A master slot is found only while it is used.
    EXPECT_EQ(nullptr, in->LookForButton(1000));
    // The last argument 1 makes a master, and the first master takes ID 1000.
    EXPECT_EQ(1000, Make(BUTTON_NORMAL, "m", 0, 0, Looks(), 0, 0, 0, 0, 1));
    EXPECT_EQ(&in->masterbutton[0], in->LookForButton(1000));
    EXPECT_EQ(nullptr, in->LookForButton(1001));
    EXPECT_EQ(nullptr, in->LookForButton(1100));
}

TEST_F(ButtonModelTest, IDsFollowLayerAndSlotAndAreCounted) {
    // Controls take their IDs from the current layer, so layer 2 hands out 201 onward.
    IButton->SetLayer(2);
    EXPECT_EQ(201, Make(BUTTON_NORMAL, "a", 10, 10));
    EXPECT_EQ(202, Make(BUTTON_CHECK, "b", 60, 10));
    EXPECT_EQ(1000, Make(BUTTON_NORMAL, "m", 0, 0, Looks(), 0, 0, 0, 0, 1));
    EXPECT_TRUE(logs->Has("Info: created new button(0).\n"));  // a master reports its slot
    EXPECT_TRUE(logs->Has("Info: created new button(202).\n"));
    EXPECT_EQ(2, IButton->GetNum());  // masters are not working controls

    IButton->SetLayer(0);
    // Clones go into the layer current at cloning time, here layer 0, as IDs 1 and 2.
    EXPECT_EQ(1, IButton->Clone(1000));
    EXPECT_EQ(2, IButton->Clone(1000));
    EXPECT_TRUE(logs->Has(" \xB7 [IButton->Clone(1000)] Info: added new clone button(1).\n"));
    EXPECT_EQ(2, Slot(1000)->clones);
    EXPECT_EQ(1000, Slot(2)->masterid);
    EXPECT_EQ(4, IButton->GetNum());
    // Info(0) counts the master too: four working controls plus one master.
    EXPECT_EQ(5, IButton->Info(0));
}

TEST_F(ButtonModelTest, RemovalFreesSlotsAndReportsIt) {
    int a = Make(BUTTON_NORMAL, "a", 10, 10);
    int b = Make(BUTTON_NORMAL, "b", 60, 10);
    // The three masters take IDs 1000, 1001 and 1002.
    Make(BUTTON_NORMAL, "m0", 0, 0, Looks(), 0, 0, 0, 0, 1);
    Make(BUTTON_NORMAL, "m1", 0, 0, Looks(), 0, 0, 0, 0, 1);
    Make(BUTTON_NORMAL, "m2", 0, 0, Looks(), 0, 0, 0, 0, 1);
    logs->Reset();

    IButton->Remove(1001);  // masters go through RemoveMaster
    EXPECT_NE(nullptr, Slot(1001));
    IButton->Remove(a);
    // The message names the ID that was removed.
    EXPECT_EQ(" \xB7 [IButton->Remove(1)] Info: button was deleted.\n", logs->Tail());
    EXPECT_TRUE(Slot(a)->free);
    EXPECT_EQ(1, IButton->GetNum());
    logs->Reset();
    IButton->Remove(a);  // free already: nothing, no message
    // 77 names no slot, so it is ignored without a message.
    IButton->Remove(77);
    EXPECT_EQ("", logs->Tail());

    IButton->RemoveMaster(0);  // 0 names master slot 0
    EXPECT_EQ(nullptr, Slot(1000));
    IButton->RemoveMaster(5);  // a working ID: ignored
    // The message for ID 1001 names its slot number, 1.
    IButton->RemoveMaster(1001);
    EXPECT_TRUE(logs->Has(" \xB7 [IButton->FreeMaster(1)] Info: master button deleted.\n"));
    // -1 also clears the master left at 1002: afterwards Info(0) counts only b.
    IButton->RemoveMaster(-1);
    EXPECT_TRUE(logs->Has(" \xB7 [IButton->FreeMaster(-1)] Info: master button deleted.\n"));
    EXPECT_EQ(1, IButton->Info(0));  // only b is left

    logs->Reset();
    IButton->RemoveAll();
    // A second call still logs its count, now 0.
    IButton->RemoveAll();
    EXPECT_EQ(" \xB7 [IButton->Remove()] Info: 1 buttons of layer 0 were deleted.\n"
              " \xB7 [IButton->Remove()] Info: 0 buttons of layer 0 were deleted.\n",
              logs->Tail());
    EXPECT_TRUE(Slot(b)->free);
    EXPECT_EQ(0, IButton->GetNum());
}

TEST_F(ButtonModelTest, RemoveAllWorksInTheCurrentLayerOnly) {
    int a = Make(BUTTON_NORMAL, "a", 10, 10);
    IButton->SetLayer(1);
    int b = Make(BUTTON_NORMAL, "b", 10, 10);
    // Layer 0 is shown again to check that RemoveAll leaves visibility alone and touches only the
    // current layer.
    IButton->SetLayerVisibility(0, 1);
    IButton->RemoveAll();
    EXPECT_TRUE(logs->Has("Info: 1 buttons of layer 1 were deleted.\n"));
    EXPECT_TRUE(Slot(b)->free);
    EXPECT_FALSE(Slot(a)->free);
    EXPECT_EQ("11000", Shown(In()));  // visibility stays
}

// A master freed while it has clones: the clones keep the images, and the
// last of them frees them.
TEST_F(ButtonModelTest, ClonesKeepTheImagesOfAFreedMaster) {
    ASSERT_EQ(1000, Make(BUTTON_NORMAL, "m", 0, 0, Looks(), 0, 0, 0, 0, 1));
    // The tile count is taken after the master's images exist, so the frees below can be measured
    // against it.
    int tiles = Kandorix.liveTileCount;
    int c1 = IButton->Clone(1000), c2 = IButton->Clone(1000);
    IButton->SetPosition(c1, 10, 10);
    IButton->SetPosition(c2, 100, 10);
    logs->Reset();
    // Freeing a master that still has clones only warns: the tile count stays, because the clones
    // hold the images.
    IButton->RemoveMaster(1000);
    EXPECT_TRUE(logs->Has(" \xB7 [IButton->FreeMaster(0)] Warning: this master button still has 2 cloned buttons!\n"));
    EXPECT_EQ(tiles, Kandorix.liveTileCount);

    ClearScreen();
    IButton->ForceDraw();
    IButton->Draw();
    // Both clones still draw the master's normal image.
    EXPECT_EQ(Map(kNormalRgb), Pixel(15, 15));
    EXPECT_EQ(Map(kNormalRgb), Pixel(105, 15));
    IButton->SetColorKey(c2, 1, 1, 2, 3);  // the shared images are still there to change
    IButton->Remove(c1);
    // c2 still uses the images, so removing c1 frees none.
    EXPECT_EQ(tiles, Kandorix.liveTileCount);
    IButton->ForceDraw();
    IButton->Draw();
    IButton->Remove(c2);
    // Removing the last clone frees the three images.
    EXPECT_EQ(tiles - 3, Kandorix.liveTileCount);  // Normal, Pressed and Disabled
}

TEST_F(ButtonModelTest, CloneRemovalLowersOnlyItsOwnMaster) {
    ASSERT_EQ(1000, Make(BUTTON_NORMAL, "old", 0, 0, Looks(), 0, 0, 0, 0, 1));
    int oldClone = IButton->Clone(1000);
    IButton->RemoveMaster(1000);
    // The new master takes the freed slot 1000 but not the old clone count.
    ASSERT_EQ(1000, Make(BUTTON_NORMAL, "new", 0, 0, Looks(), 0, 0, 0, 0, 1));
    EXPECT_EQ(0, Slot(1000)->clones);  // the freed master's count went with it
    int newClone = IButton->Clone(1000);
    EXPECT_EQ(1, Slot(1000)->clones);
    // The old clone's master is gone, so removing it leaves the new master's count unchanged.
    IButton->Remove(oldClone);
    EXPECT_EQ(1, Slot(1000)->clones);
    IButton->Remove(newClone);
    EXPECT_EQ(0, Slot(1000)->clones);
}

TEST_F(ButtonModelTest, ReusedSlotInheritsNoFontOrText) {
    FontLayout layout;
    FontBitmap bmp = MakeFontBitmap(layout);
    Kandorix_CFont font;
    ASSERT_EQ(96, font.Create(bmp.surface));
    SDL_FreeSurface(bmp.surface);

    int box = Make(BUTTON_INPUTBOX, "box", 10, 10, Looks{200, 20});
    IButton->SetTextFont(box, &font);
    IButton->SetText(box, "abc");
    // Removing the control clears the slot's font pointer and text.
    IButton->Remove(box);
    EXPECT_EQ(nullptr, In()->layer[0][0].font);
    EXPECT_EQ('\0', In()->layer[0][0].text[0]);

    // The slot is used again, so the same ID comes back.
    ASSERT_EQ(box, Make(BUTTON_INPUTBOX, "again", 10, 10, Looks{200, 20}));
    EXPECT_EQ(nullptr, Slot(box)->font);
    EXPECT_STREQ("", IButton->GetText(box));
    IButton->Info(1);  // dumps without reaching for a font
    EXPECT_TRUE(logs->Has("Font: 'none' - Value: ''\n"));
}

TEST_F(ButtonModelTest, QuitWithAControlLeftReportsDumpsAndFreesIt) {
    int tilesBefore = Kandorix.liveTileCount;
    Make(BUTTON_NORMAL, "left", 10, 10);
    // One control holds three tiles, all freed by Quit.
    EXPECT_EQ(tilesBefore + 3, Kandorix.liveTileCount);
    logs->Reset();
    Kandorix.Quit();
    std::string t = logs->Tail();
    size_t warn = t.find(" \xB7 [IButton] Warning! your application has left 1 buttons without deleting.\n");
    size_t dump = t.find("\n \xB7 IButton information:\n");
    size_t removed = t.find(" \xB7 [IButton->Remove()] Info: 1 buttons of layer 0 were deleted.\n");
    size_t deleted = t.find(" \xB7 [IButton] Interfaz deleted.\n");
    // Quit logs in this order: the warning, the dump, the removal, then the deletion of the
    // interface.
    ASSERT_NE(std::string::npos, warn);
    EXPECT_LT(warn, dump);
    EXPECT_LT(dump, removed);
    EXPECT_LT(removed, deleted);
    // The removal runs on every layer, up to layer 4, including layers that are empty.
    EXPECT_NE(std::string::npos, t.find("Info: 0 buttons of layer 4 were deleted.\n"));
    EXPECT_EQ(tilesBefore, Kandorix.liveTileCount);
    // IButton is null once Quit has deleted the interface.
    EXPECT_EQ(nullptr, IButton);
}

}  // namespace
