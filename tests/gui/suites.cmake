# Suites of Source/gui.
kandorix_suite(gui test_01_Button)
kandorix_suite(gui test_02_ButtonUpdate)
kandorix_suite(gui test_03_ButtonDraw)
kandorix_suite(gui test_04_ButtonDefs)
kandorix_suite(gui test_05_ButtonProps)
