# Suites of Source/net: every one runs threads (the server and client workers).
kandorix_suite(net test_03_Server THREADS)
