/*
 * Checks the file that stands in for the machine registry. Its path comes from
 * VISTALOOM_REGISTRY_FILE, or from a fixed system default when that is unset. Values are read from
 * INI-style sections named after the full key path.
 */
#include "platform/registry_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace {

using vl::test::ScopedEnv;

TEST(RegistryFile, PathComesFromTheEnvironmentOrTheSystemDefault)
{
    {
        ScopedEnv unset("VISTALOOM_REGISTRY_FILE", std::nullopt);
        EXPECT_EQ(vl::RegistryKeyFilePath(), "/etc/xdg/Quazelworks/registry.ini");
    }
    ScopedEnv set("VISTALOOM_REGISTRY_FILE", "/tmp/reg.ini");
    EXPECT_EQ(vl::RegistryKeyFilePath(), "/tmp/reg.ini");
}

TEST(RegistryFile, ReadsValuesOfTheNamedKeyOnly)
{
    vl::test::TempFolder folder;
    // The file starts with a UTF-8 byte order mark and a comment and uses CRLF line ends. The same
    // value name appears in another key's section, to show that only the requested section is
    // read.
    const std::string file =
        folder.Write("registry.ini", "\xEF\xBB\xBF; installed keys\r\n"
                                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
                                     "InstallLocation=/wrong\r\n"
                                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                                     "Uninstall\\Vistaloom_is1]\r\n"
                                     "DisplayName = Vistaloom\r\n"
                                     "InstallLocation=/opt/Vistaloom/\r\n"
                                     "Empty=\r\n");
    ScopedEnv set("VISTALOOM_REGISTRY_FILE", file);
    const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vistaloom_is1";
    EXPECT_EQ(vl::ReadMachineRegistryString(key, "InstallLocation"), "/opt/Vistaloom/");
    // A leading backslash on the key is ignored, and value names match regardless of case.
    EXPECT_EQ(vl::ReadMachineRegistryString("\\" + key, "installlocation"), "/opt/Vistaloom/");
    // Key names match regardless of case as well, and the spaces around the equals sign are
    // dropped.
    EXPECT_EQ(vl::ReadMachineRegistryString("software\\microsoft\\windows\\currentversion\\uninstall\\VISTALOOM_IS1",
                                            "DisplayName"),
              "Vistaloom");
    // An empty value, a missing value and a missing key all read as an empty string, so callers
    // cannot tell them apart.
    EXPECT_EQ(vl::ReadMachineRegistryString(key, "Empty"), "");
    EXPECT_EQ(vl::ReadMachineRegistryString(key, "Missing"), "");
    EXPECT_EQ(vl::ReadMachineRegistryString("SOFTWARE\\Missing", "InstallLocation"), "");
}

TEST(RegistryFile, MissingFileReadsEmpty)
{
    vl::test::TempFolder folder;
    ScopedEnv set("VISTALOOM_REGISTRY_FILE", folder / "none.ini");
    // A file that does not exist is not an error either; it reads as empty.
    EXPECT_EQ(vl::ReadMachineRegistryString("SOFTWARE\\X", "Y"), "");
}

} // namespace
