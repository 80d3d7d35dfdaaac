# Suites of Source/net: every one runs threads (the server and client workers),
# and the tests make sockets of their own with SDL_net.
kandorix_suite(net test_01_Network THREADS LIBS ${SDL_NET_LIB})
kandorix_suite(net test_02_DataNet THREADS LIBS ${SDL_NET_LIB})
kandorix_suite(net test_03_Server THREADS LIBS ${SDL_NET_LIB})
kandorix_suite(net test_04_Client THREADS LIBS ${SDL_NET_LIB})
