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
# A program that loads the shared library with dlopen, starts the CRC helpers,
# quits or not and unloads the kit; the integrity suite runs it.
add_executable(archive_unload_kit archive/unload_kit.cpp)
target_link_libraries(archive_unload_kit PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
target_include_directories(archive_unload_kit PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
add_dependencies(archive_test_06_Integrity archive_unload_kit Kandorix)
target_compile_definitions(archive_test_06_Integrity PRIVATE KANDORIX_UNLOAD_KIT="$<TARGET_FILE:archive_unload_kit>"
                                                             KANDORIX_SHARED_LIBRARY="$<TARGET_FILE:Kandorix>")
