// The updater redirect file: where it goes and what it holds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/temp_folder.h"
#include "updatecheck/zk_update_check.h"

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(UpdaterRedirectFile, HoldsTheProgramFolderWithoutItsFinalSlashAndIsRewritten)
{
    vl::test::TempFolder data;
    vl::test::ScopedEnv dataHome("XDG_DATA_HOME", data.Path());
    const std::string file = data / "Quazelworks/RaDirarov/RedirectFiles/Vistaloom.qzupdateredirect";
    ASSERT_TRUE(ZK_WriteUpdaterRedirectFile("Vistaloom", "/opt/a much longer folder/"));
    ASSERT_TRUE(ZK_WriteUpdaterRedirectFile("Vistaloom", "/opt/Vistaloom/"));
    EXPECT_EQ(ReadBytes(file), "/opt/Vistaloom");
}

TEST(UpdaterRedirectFile, FailsWhenTheFolderCannotBeMade)
{
    vl::test::TempFolder data;
    data.Write("Quazelworks", "a file where the folder should be");
    vl::test::ScopedEnv dataHome("XDG_DATA_HOME", data.Path());
    EXPECT_FALSE(ZK_WriteUpdaterRedirectFile("Vistaloom", "/opt/Vistaloom/"));
}
