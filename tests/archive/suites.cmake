# Suites of Source/archive.
kandorix_suite(archive test_01_StuffDPF)
kandorix_suite(archive test_02_Blocks)
kandorix_suite(archive test_03_BlockIndex)
kandorix_suite(archive test_04_Maintenance LIBS ${CMAKE_DL_LIBS})
# Maintenance runs in children that a counted write kills, and in-process with
# counted writes failing.
target_sources(archive_test_04_Maintenance PRIVATE ${CMAKE_SOURCE_DIR}/tests/tool/WriteKill.cpp)
target_include_directories(archive_test_04_Maintenance PRIVATE ${CMAKE_SOURCE_DIR}/tests/tool)
kandorix_suite(archive test_05_Blowfish)
kandorix_suite(archive test_06_Integrity THREADS)
