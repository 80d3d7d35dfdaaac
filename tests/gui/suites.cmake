# Suites of Source/gui.
kandorix_suite(gui test_01_Button)
