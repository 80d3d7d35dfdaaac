# Suites of Source/core.
kandorix_suite(core test_01_Main)
kandorix_suite(core test_02_LogSystem THREADS)
kandorix_suite(core test_03_Profiler)
kandorix_suite(core test_04_MainLoop)
kandorix_suite(core test_05_TimeSystem)
kandorix_suite(core test_06_XML LIBS ${CMAKE_DL_LIBS})
# Saves into archives run in children that a counted write kills, and in-process
# with counted writes failing.
target_sources(core_test_06_XML PRIVATE ${CMAKE_SOURCE_DIR}/tests/tool/WriteKill.cpp)
target_include_directories(core_test_06_XML PRIVATE ${CMAKE_SOURCE_DIR}/tests/tool)
kandorix_suite(core test_06_XMLParseBuffer)
kandorix_suite(core test_07_Config)
kandorix_suite(core test_08_CRC32)
kandorix_suite(core test_08_RandomCRC THREADS)
kandorix_suite(core test_09_Helpers)
kandorix_suite(core test_10_Dumps THREADS)
kandorix_suite(core test_11_CPU)
kandorix_suite(core test_12_Copy)
