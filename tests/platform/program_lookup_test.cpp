// Where a program named without a folder is found: the program's own folder first, then PATH.
#include "platform/program_lookup.h"

#include "platform/program_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(ProgramToStart, ABareNameIsLookedForBesideTheProgramFirst)
{
    vl::test::TempFolder folder;
    const std::string tool = folder.Write("vl-tool", "#!/bin/sh\n");
    chmod(tool.c_str(), 0755);
    const std::string echo = folder.Write("echo", "#!/bin/sh\n");
    chmod(echo.c_str(), 0755);
    folder.Write("notes", "not a program");
    folder.MakeFolder("tools");
    vl::SetProgramFilePath(folder / "Vistaloom");
    struct Case
    {
        std::string name;
        std::string started;
    };
    const Case cases[] = {
        {"vl-tool", tool},
        {"echo", echo},             // before the one on PATH
        {"sh", "sh"},               // not beside the program: PATH
        {"notes", "notes"},         // not executable
        {"tools", "tools"},         // a folder
        {"./vl-tool", "./vl-tool"}, // relative to the current folder, as given
        {tool, tool},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vl::ProgramToStart(c.name), c.started) << c.name;
    vl::SetProgramFilePath("");
}

} // namespace
