/*
 * Checks how the program's own path is found. By default it matches the running executable. A
 * relative start path is made absolute against the current folder without following links, and a
 * bare name is searched for along PATH. TearDown clears the stored path after each test.
 */
#include "platform/program_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace {

class ProgramFileTest : public ::testing::Test
{
protected:
    void TearDown() override { vl::SetProgramFilePath(""); }
};

TEST_F(ProgramFileTest, DefaultsToTheRunningTestProgram)
{
    const std::string path = vl::ProgramFilePath();
    ASSERT_TRUE(path.starts_with("/")) << path;
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe")) << path;
}

TEST_F(ProgramFileTest, StartPathIsMadeAbsoluteWithoutResolvingLinks)
{
    vl::test::TempFolder folder;
    const std::string program = folder.Write("bin/Vistaloom", "");
    std::filesystem::create_symlink(program, folder / "bin/ssVistaloom.scr");
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());

    vl::InitProgramFilePath("./bin/./ssVistaloom.scr");
    // The folder is restored at once, so the path must already have been made absolute inside
    // InitProgramFilePath.
    std::filesystem::current_path(previous);
    // The dot segments are dropped, but the symlink's own name is kept rather than its target.
    EXPECT_EQ(vl::ProgramFilePath(), folder / "bin/ssVistaloom.scr");

    // SetProgramFilePath collapses the doubled slash too.
    vl::SetProgramFilePath(folder / "bin//Vistaloom");
    EXPECT_EQ(vl::ProgramFilePath(), folder / "bin/Vistaloom");
}

TEST_F(ProgramFileTest, BareNameIsFoundThroughPath)
{
    vl::test::TempFolder folder;
    const std::string program = folder.Write("tools/vlprog", "#!/bin/sh\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // A folder that does not exist comes first, so the search has to go past it.
    vl::test::ScopedEnv path("PATH", "/nonexistent:" + folder / "tools");
    vl::InitProgramFilePath("vlprog");
    EXPECT_EQ(vl::ProgramFilePath(), program);
}

} // namespace
