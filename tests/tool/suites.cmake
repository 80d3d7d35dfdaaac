# Suites of Tavrick/: the converter is run as a program, so each suite knows
# where the build put it and is built after it.
kandorix_suite(tool test_01_Tavrick)
target_compile_definitions(tool_test_01_Tavrick PRIVATE TAVRICK_PATH="$<TARGET_FILE:Tavrick>")
add_dependencies(tool_test_01_Tavrick Tavrick)
