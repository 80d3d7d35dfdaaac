# Suites of Source/graphics.
kandorix_suite(graphics test_01_Image)
kandorix_suite(graphics test_02_PNGBMP)
kandorix_suite(graphics test_03_Primitives)
# The suite stands in for the cursor's RestoreBG and CopyBG with its own, as a
# program may in place of the shared library's: its definitions come first on
# the link line and are the ones the kit's static library calls.
target_link_options(graphics_test_03_Primitives PRIVATE -Wl,--allow-multiple-definition)
kandorix_suite(graphics test_04_Colour)
kandorix_suite(graphics test_05_Collision)
kandorix_suite(graphics test_06_Cursor)
kandorix_suite(graphics test_07_Tile)
kandorix_suite(graphics test_08_Font)
kandorix_suite(graphics test_09_Text)
kandorix_suite(graphics test_10_ScreenFX LIBS kandorix_sdl_hooks)
kandorix_suite(graphics test_11_FrameFX LIBS kandorix_sdl_hooks)
kandorix_suite(graphics test_12_Filters LIBS kandorix_sdl_hooks)
kandorix_suite(graphics test_13_Transforms)
kandorix_suite(graphics test_14_Sprite)
kandorix_suite(graphics test_15_SpriteAnim)
kandorix_suite(graphics test_16_SpriteFX)
kandorix_suite(graphics test_17_SpriteBlocks)
