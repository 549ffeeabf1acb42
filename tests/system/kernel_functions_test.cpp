/*
 * Exercises the UTF-8 file-opening and environment functions on real files and variables. One test
 * writes through fopen and reads back through fopen_s, so both must resolve the same non-ASCII
 * name. Failures show as errno values, null or a zero length.
 */
#include "system/win32utf8/kernel_functions.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <string>

namespace Sys = Orlo::System;

TEST(Utf8Fopen, OpensUtf8PathsAndRefusesNulls)
{
    CTempFolder temp;
    // The literal is split because a hex escape takes every hex digit after it: "\x9Cb" would
    // swallow the b.
    const std::string path = temp / "\xC3\x9C"
                                    "bung.txt"; // "Übung.txt"
    FILE* file = Sys::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("text", file);
    std::fclose(file);

    file = nullptr;
    EXPECT_EQ(Sys::fopen_s(&file, path.c_str(), "rb"), 0);
    ASSERT_NE(file, nullptr);
    char buffer[8] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 4u);
    std::fclose(file);
    EXPECT_STREQ(buffer, "text");

    // Starts non-null, so the check below proves that a failed open clears the pointer.
    file = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(Sys::fopen_s(&file, (temp / "missing").c_str(), "rb"), ENOENT);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(Sys::fopen_s(&file, nullptr, "rb"), EINVAL);
    EXPECT_EQ(Sys::fopen_s(nullptr, path.c_str(), "rb"), EINVAL);
    EXPECT_EQ(Sys::fopen(nullptr, "rb"), nullptr);
    EXPECT_EQ(Sys::fopen(path.c_str(), nullptr), nullptr);
}

TEST(Utf8Fopen, FilesAreNotInheritedByStartedCommands)
{
    CTempFolder temp;
    const std::string path = temp / "kept.txt";
    // "wb" goes first, as it creates the file "rb" needs; "a+e" already asks for close-on-exec
    // itself.
    for (const char* mode : {"wb", "rb", "a+e"}) {
        SCOPED_TRACE(mode);
        FILE* file = nullptr;
        ASSERT_EQ(Sys::fopen_s(&file, path.c_str(), mode), 0);
        EXPECT_NE(::fcntl(::fileno(file), F_GETFD) & FD_CLOEXEC, 0);
        std::fclose(file);
    }
}

TEST(GetEnvironmentVariableA, CopiesOnlyAValueThatFits)
{
    CScopedEnvironment value("ORLO_TEST_VALUE", "\xC3\xA9t\xC3\xA9"); // "été": 5 bytes
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(Sys::GetEnvironmentVariableA("ORLO_TEST_VALUE", buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "\xC3\xA9t\xC3\xA9");

    // Five bytes would hold the value but not its terminator: the result is the size needed, 5 +
    // 1, and the buffer stays untouched.
    char small[5] = "yyyy";
    EXPECT_EQ(Sys::GetEnvironmentVariableA("ORLO_TEST_VALUE", small, sizeof small), 6u); // needs 6
    EXPECT_STREQ(small, "yyyy");
    EXPECT_EQ(Sys::GetEnvironmentVariableA("ORLO_TEST_VALUE", nullptr, 0), 6u);

    CScopedEnvironment unset("ORLO_TEST_UNSET", nullptr);
    EXPECT_EQ(Sys::GetEnvironmentVariableA("ORLO_TEST_UNSET", buffer, sizeof buffer), 0u);
    EXPECT_EQ(Sys::GetEnvironmentVariableA(nullptr, buffer, sizeof buffer), 0u);
}
