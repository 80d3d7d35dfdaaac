// The suites' main: a child started in a role plays it (ChildProcess.h);
// otherwise the tests run as GoogleTest's own main runs them.
#include <gtest/gtest.h>

#include "ChildProcess.h"

int main(int argc, char** argv) {
    PlayChildRoleIfAsked(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
