# Suites of Tavrick/: the converter is run as a program, so each suite knows
# where the build put it and is built after it. The suite also links the
# converter's import, to run it in a child that a counted write kills.
kandorix_suite(tool test_01_Tavrick LIBS tavrick_core ${CMAKE_DL_LIBS})
target_sources(tool_test_01_Tavrick PRIVATE ${CMAKE_CURRENT_LIST_DIR}/WriteKill.cpp)
target_compile_definitions(tool_test_01_Tavrick PRIVATE TAVRICK_PATH="$<TARGET_FILE:Tavrick>")
add_dependencies(tool_test_01_Tavrick Tavrick)
