/*
 * Checks which module a CModuleInfo describes when built from a null handle, for the executable or
 * from an address, with /proc/self/exe as the reference.
 */
#include "gui/module_info.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <string>
#include <unistd.h>

using Orlo::GUI::CModuleInfo;

TEST(ModuleInfo, NamesTheExecutableAndTheModuleOfAnAddress)
{
    char executable[2048] = {};
    // readlink writes no terminator, so the zeroed buffer keeps one byte back for it.
    ASSERT_GT(readlink("/proc/self/exe", executable, sizeof executable - 1), 0);
    const CModuleInfo process(nullptr);
    EXPECT_STREQ(process.GetPath(), executable);
    EXPECT_STREQ(process.GetFileName(), "gui_tests");
    EXPECT_EQ(CModuleInfo::ForExecutable().GetHandle(), process.GetHandle());
    // The toolkit is linked into the test program: its module is the executable.
    EXPECT_EQ(CModuleInfo::ForAddress().GetHandle(), process.GetHandle());
    const CModuleInfo library = CModuleInfo::ForAddress(reinterpret_cast<const void*>(&cairo_version));
    EXPECT_NE(library.GetHandle(), process.GetHandle());
    // rfind from position 0 is a prefix test, so a version suffix may follow.
    EXPECT_EQ(std::string(library.GetFileName()).rfind("libcairo.so", 0), 0u);
    EXPECT_EQ(std::string(library.GetPath()).front(), '/');
}
