/*
 * Tests the QString file helpers: splitting a path into folder, name and extension; splitting a
 * launch command line by finding the longest prefix that names an existing program; tidying a path
 * with ZK_ExpandToLongPath; loading text as CRLF-ended lines with a fall-back decoding; and
 * reading a capped, trimmed file head.
 */
#include "utility/zk_files_qt.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace {

using vl::test::TempFolder;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

TEST(ZkSplitPath, FolderNameAndExtension)
{
    struct Case
    {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
    };
    // A leading dot makes the whole name the extension, a final dot leaves an empty one, and the
    // folder loses its final separator.
    const Case cases[] = {
        {"/dir/prog.scr", "/dir", "prog", "scr"},
        {"a.b.c", "", "a.b", "c"},
        {"noext", "", "noext", ""},
        {"/home/.profile", "/home", "", "profile"},
        {"/dir/", "/dir", "", ""},
        {"name.", "", "name", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QString folder = "x", name = "x", extension = "x";
        ZK_SplitPath(c.path, folder, name, extension);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(extension, c.extension);
    }
    // A dot in a folder name is never taken as the extension.
    EXPECT_EQ(ZK_ExtractFileExtNoDot("/a.dir/file"), "");
    EXPECT_EQ(ZK_ExtractFileExtNoDot("/dir/Picture.JPG"), "JPG");
    EXPECT_EQ(ZK_ExtractFileExtNoDot(".profile"), "profile");
}

TEST(ZkSplitLaunchString, FindsTheProgramUnderAFolderWithASpace)
{
    TempFolder folder;
    // Both the folder "My Apps" and the program "app run" contain a space, so splitting at the
    // first space would go wrong.
    const QString app = Q(folder.Write("My Apps/App/app run", "#!/bin/sh\n"));
    struct Case
    {
        QString commandLine;
        QString program;
        QString arguments;
    };
    // For an absolute line, the longest prefix that exists as a file is the program and the rest
    // is the arguments. When no prefix exists, or the line is relative or a "//" path, the whole
    // line is the program.
    const Case cases[] = {
        {app + " -x -y", app, "-x -y"},
        {app, app, ""},
        {app + " ", app, ""},
        {Q(folder / "My Apps/missing -x"), Q(folder / "My Apps/missing -x"), ""},
        {"notepad x.txt", "notepad x.txt", ""}, // relative: taken whole without looking
        {"//server/app -x", "//server/app -x", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine.toStdString());
        QString program = "x", arguments = "x";
        ZK_SplitLaunchString(c.commandLine, program, arguments);
        EXPECT_EQ(program, c.program);
        EXPECT_EQ(arguments, c.arguments);
    }
}

TEST(ZkExpandToLongPath, KeepsStoredNamesAndTheRestAsGiven)
{
    TempFolder folder;
    folder.Write("Program Files/App/app", "");
    // A doubled slash in a stored path collapses, while parts that don't exist are kept as given.
    EXPECT_EQ(ZK_ExpandToLongPath(Q(folder / "Program Files//App/app")), Q(folder / "Program Files/App/app"));
    EXPECT_EQ(ZK_ExpandToLongPath(Q(folder / "Program Files/App/new/x")), Q(folder / "Program Files/App/new/x"));
    EXPECT_EQ(ZK_ExpandToLongPath("//server/share/x"), "//server/share/x");
    EXPECT_EQ(ZK_ExpandToLongPath("/nonexistent_top/x/"), "/nonexistent_top/x/");
    EXPECT_EQ(ZK_ExpandToLongPath("/"), "/");
}

TEST(ZkLoadTextFileLines, EndsEveryLineInCrLf)
{
    TempFolder folder;
    QString text = "stale";
    EXPECT_FALSE(ZK_LoadTextFileLines(text, Q(folder / "missing.txt")));
    EXPECT_EQ(text, "");

    struct Case
    {
        std::string content;
        QString lines;
    };
    // A lone CR does not end a line, and a last line without an end still gets CRLF. Bytes that
    // are not UTF-8 are read as Windows-1252.
    const Case cases[] = {
        {"a\r\nb\nc", "a\r\nb\r\nc\r\n"},
        {"a\n\nb\n", "a\r\n\r\nb\r\n"},
        {"lone\rcr\r", "lone\rcr\r\r\n"},
        {"", ""},
        {"caf\xE9\n", QString::fromUtf8("café\r\n")}, // Windows-1252
        {"josé\n", QString::fromUtf8("josé\r\n")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ZK_LoadTextFileLines(text, Q(folder.Write("lines.txt", c.content))));
        EXPECT_EQ(text, c.lines);
    }
}

TEST(ZkLoadFileHead, CapsTheSizeAndKeepsAFinalNonAsciiLetter)
{
    TempFolder folder;
    EXPECT_EQ(ZK_LoadFileHead(Q(folder / "missing")), "");
    EXPECT_EQ(ZK_LoadFileHead(Q(folder.Write("empty", ""))), "");

    const QString head = ZK_LoadFileHead(Q(folder.Write("big", std::string(200000, 'x'))));
    // The head is capped at 128000 characters.
    EXPECT_EQ(head.size(), 128000);

    // Trailing whitespace and line ends are trimmed, and a final two-byte letter is kept whole.
    // Reading stops at a NUL byte.
    EXPECT_EQ(ZK_LoadFileHead(Q(folder.Write("script", "cd /home/josé\r\n\t\n"))), QString::fromUtf8("cd /home/josé"));
    EXPECT_EQ(ZK_LoadFileHead(Q(folder.Write("nul", std::string("ab\n\0cd\n", 7)))), "ab\n");
}

} // namespace
