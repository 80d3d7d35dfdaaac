# Suites of Source/archive.
kandorix_suite(archive test_01_StuffDPF)
kandorix_suite(archive test_02_Blocks)
kandorix_suite(archive test_04_Maintenance)
kandorix_suite(archive test_05_Blowfish)
