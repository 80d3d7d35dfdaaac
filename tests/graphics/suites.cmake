# Suites of Source/graphics.
kandorix_suite(graphics test_01_Image)
kandorix_suite(graphics test_02_PNGBMP)
kandorix_suite(graphics test_03_Primitives)
kandorix_suite(graphics test_04_Colour)
kandorix_suite(graphics test_05_Collision)
kandorix_suite(graphics test_06_Cursor)
kandorix_suite(graphics test_07_Tile)
