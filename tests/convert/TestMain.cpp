// The library needs no QCoreApplication, so neither do its tests: a plain GoogleTest main.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
