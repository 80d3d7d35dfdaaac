# Suites of Source/archive.
kandorix_suite(archive test_01_StuffDPF)
kandorix_suite(archive test_02_Blocks)
kandorix_suite(archive test_03_BlockIndex)
kandorix_suite(archive test_04_Maintenance)
kandorix_suite(archive test_05_Blowfish)
kandorix_suite(archive test_06_Integrity THREADS)
