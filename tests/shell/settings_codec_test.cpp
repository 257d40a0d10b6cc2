// The settings file format without any control: value forms, the reader's rules, encodings and
// the safe write.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/settings_ini.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged_user.h"

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Utf16(const std::string& ascii, bool bigEndian)
{
    std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (char c : ascii) {
        if (bigEndian)
            out += '\0', out += c;
        else
            out += c, out += '\0';
    }
    return out;
}

} // namespace

TEST(SettingsCodec, TextValueForms)
{
    struct Case
    {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"", ""},
        {"\\Books", "\"\\Books\""},
        {"cost $5", "\"cost $5\""}, // "$" doubles only in the text: form
        {"a\r\n", "text:\"a$0D$0A\""},
        {"$\tx\r\n\r\n\"q\"\r\n", "text:\"$$$09x$0D$0A$0D$0A\"q\"$0D$0A\""},
        {"\"quoted\"", "\"\"quoted\"\""}, // reading drops one pair of quotes
        {"\x1F", "text:\"$1F\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeText(c.text), c.written) << c.text;
        ASSERT_TRUE(DecodeText(c.written).has_value()) << c.written;
        EXPECT_EQ(*DecodeText(c.written), c.text) << c.written;
    }
    // Unquoted and hand-written forms.
    EXPECT_EQ(*DecodeText("plain"), "plain");
    EXPECT_EQ(*DecodeText("text:\"$0a$24\""), "\n$");
    for (const char* bad : {"text:\"$\"", "text:\"$0\"", "text:\"$G0\"", "text:\"a$\""})
        EXPECT_FALSE(DecodeText(bad).has_value()) << bad;
    // A value cut off before its closing quote loads what it decodes up to the cut, and is
    // written back in one text form.
    struct Cut
    {
        std::string raw;
        std::string loaded;
    };
    const Cut cuts[] = {
        {"text:\"Cost $$5 & \"quot", "Cost $5 & \"quot"},
        {"text:\"a$0D$0Ab$0", "a\r\nb"},
        {"text:\"a$", "a"},
        {"text:\"", ""},
    };
    for (const Cut& c : cuts) {
        ASSERT_TRUE(DecodeText(c.raw).has_value()) << c.raw;
        EXPECT_EQ(*DecodeText(c.raw), c.loaded) << c.raw;
        EXPECT_EQ(DecodeText(EncodeText(c.loaded)), c.loaded) << c.raw;
    }
}

TEST(SettingsCodec, NumbersNamesAndSets)
{
    EXPECT_EQ(EncodeInt(-160), "-160");
    EXPECT_EQ(EncodeBool(true), "\"True\"");
    EXPECT_EQ(EncodeBool(false), "\"False\"");
    EXPECT_EQ(EncodeName("fpDefault"), "\"fpDefault\"");
    EXPECT_EQ(EncodeSet({"fsBold", "fsItalic"}), "\"[fsBold,fsItalic]\"");
    EXPECT_EQ(EncodeSet({}), "\"[]\"");

    EXPECT_EQ(DecodeInt("16777215"), 16777215);
    EXPECT_EQ(DecodeInt("\"-11\""), -11);
    for (const char* bad : {"", "abc", "1.5", "12x", "-", "99999999999999999999"})
        EXPECT_FALSE(DecodeInt(bad).has_value()) << bad;
    EXPECT_EQ(DecodeBool("\"True\""), true);
    EXPECT_EQ(DecodeBool("false"), false);
    EXPECT_FALSE(DecodeBool("\"Yes\"").has_value());
    EXPECT_EQ(*DecodeSet("\"[fsBold, fsItalic]\""), (std::vector<std::string>{"fsBold", "fsItalic"}));
    EXPECT_TRUE(DecodeSet("\"[]\"")->empty());
    EXPECT_FALSE(DecodeSet("\"fsBold\"").has_value());
    EXPECT_FALSE(DecodeSet("\"[fs Bold]\"").has_value());
    EXPECT_FALSE(DecodeName("\"fp Default\"").has_value());
}

TEST(SettingsCodec, ReaderRulesAndWriteBack)
{
    SettingsIni ini;
    ini.Parse("stray=before any section\n"
              "  [Options.rsPropSaver]  \r\n"
              "# comment=1\n/ slash=1\n; semi=1\n\\ back=1\n"
              "no equals sign\n"
              "  Key.Value =  42  \r\n"
              "Empty.Text=\n"
              "Eq.Text=\"a=b\"\n"
              "[Other]\n"
              "Unknown=kept as written \"x\"\n");
    ASSERT_EQ(ini.Sections().size(), 2u);
    EXPECT_EQ(*ini.Find("Options.rsPropSaver", "Key.Value"), "42");
    EXPECT_EQ(*ini.Find("Options.rsPropSaver", "Empty.Text"), "");
    EXPECT_EQ(*ini.Find("Options.rsPropSaver", "Eq.Text"), "\"a=b\"");
    EXPECT_EQ(ini.Find("Options.rsPropSaver", "# comment"), nullptr);
    EXPECT_EQ(ini.Find("Options.rsPropSaver", "stray"), nullptr);
    EXPECT_EQ(ini.Sections()[0].entries.size(), 3u);

    ini.Set("Options.rsPropSaver", "Key.Value", "7");
    ini.Set("MainForm.rsPropSaver", "FormPlacement", "0,1,-1,-1,-1,-1,10,20,110,220");
    EXPECT_EQ(ini.Serialize(), "[Options.rsPropSaver]\r\nKey.Value=7\r\nEmpty.Text=\r\nEq.Text=\"a=b\"\r\n\r\n"
                               "[Other]\r\nUnknown=kept as written \"x\"\r\n\r\n"
                               "[MainForm.rsPropSaver]\r\nFormPlacement=0,1,-1,-1,-1,-1,10,20,110,220\r\n\r\n");
}

TEST(SettingsCodec, EncodingsReadAlike)
{
    const std::string text = "[S]\r\nName.Text=\"Caf\xC3\xA9\"\r\nN.Value=3\r\n";
    SettingsIni plain;
    plain.Parse(text);
    const std::string expected = plain.Serialize();

    SettingsIni withBom;
    withBom.Parse("\xEF\xBB\xBF" + text);
    EXPECT_EQ(withBom.Serialize(), expected);

    // The same file from Windows: 8-bit, its e-acute the single byte 0xE9.
    SettingsIni windows;
    windows.Parse("[S]\r\nName.Text=\"Caf\xE9\"\r\nN.Value=3\r\n");
    EXPECT_EQ(windows.Serialize(), expected);

    std::string le = Utf16("[S]\r\nName.Text=\"Caf", false) + "\xE9" + std::string(1, '\0') +
                     Utf16("\"\r\nN.Value=3\r\n", false).substr(2);
    SettingsIni utf16;
    utf16.Parse(le);
    EXPECT_EQ(utf16.Serialize(), expected);

    SettingsIni bigEndian;
    bigEndian.Parse(Utf16("[S]\r\nN.Value=3\r\n", true));
    EXPECT_EQ(*bigEndian.Find("S", "N.Value"), "3");
}

TEST(SettingsCodec, SaveReplacesTheFileWholeAndPrivately)
{
    vl::test::TempFolder folder;
    const std::string path = folder / "Vistaloom.ini";
    folder.Write("Vistaloom.ini", "[Old]\r\nA=1\r\n");
    chmod(path.c_str(), 0644);

    SettingsIni ini;
    ini.Set("Options.rsPropSaver", "acEditPassword.Text", "\"secret\"");
    EXPECT_EQ(SaveSettingsFile(path, ini), "");
    EXPECT_EQ(ReadBytes(path), ini.Serialize());
    struct stat info
    {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Nothing but the settings file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

    EXPECT_NE(SaveSettingsFile(folder / "missing/Vistaloom.ini", ini), "");
    // A rename that fails (the name is a folder) leaves no half-written file behind.
    folder.Write("taken.ini/inside", "x");
    EXPECT_NE(SaveSettingsFile(folder / "taken.ini", ini), "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);
}

TEST(SettingsCodec, StorageKeepsItsTreeWhenTheFileCannotBeRead)
{
    vl::test::TempFolder folder;
    TrsStorage storage;
    storage.fileName = folder.Write("a.ini", "[S]\r\nK=1\r\n");
    ASSERT_TRUE(storage.Load());
    storage.fileName = folder / "missing.ini";
    EXPECT_FALSE(storage.Load());
    EXPECT_EQ(*storage.tree.Find("S", "K"), "1");
}

TEST(SettingsCodec, RepeatsMergeAndTheLastValueWins)
{
    SettingsIni ini;
    ini.Parse("[A]\r\nK=1\r\nL=x\r\n[B]\r\nK=b\r\n[A]\r\nK=2\r\nM=y\r\nK=3\r\n");
    ASSERT_EQ(ini.Sections().size(), 2u);
    EXPECT_EQ(*ini.Find("A", "K"), "3");
    EXPECT_EQ(*ini.Find("B", "K"), "b");
    // A repeated key keeps its first place; a repeated section continues the first.
    EXPECT_EQ(ini.Serialize(), "[A]\r\nK=3\r\nL=x\r\nM=y\r\n\r\n[B]\r\nK=b\r\n\r\n");

    // Set after a parse finds the parsed keys and sections.
    ini.Set("B", "K", "c");
    ini.Set("A", "N", "z");
    EXPECT_EQ(ini.Serialize(), "[A]\r\nK=3\r\nL=x\r\nM=y\r\nN=z\r\n\r\n[B]\r\nK=c\r\n\r\n");
    ini.Clear();
    EXPECT_EQ(ini.Find("A", "K"), nullptr);
    ini.Set("A", "K", "1");
    EXPECT_EQ(ini.Serialize(), "[A]\r\nK=1\r\n\r\n");
}

TEST(SettingsCodec, Utf16SurrogatePairsBecomeOneCharacter)
{
    // "[S]", then "V=" and U+1F600 (D83D DE00) in UTF-16 with a byte-order mark, both byte orders;
    // an unpaired high surrogate becomes U+FFFD.
    const std::string le =
        std::string("\xFF\xFE[\0S\0]\0\n\0V\0=\0\x3D\xD8\x00\xDE", 18) + std::string("\n\0W\0=\0\x3D\xD8x\0", 10);
    const std::string be = std::string("\xFE\xFF\0[\0S\0]\0\n\0V\0=\xD8\x3D\xDE\x00", 18);
    SettingsIni little;
    little.Parse(le);
    EXPECT_EQ(*little.Find("S", "V"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(*little.Find("S", "W"), "\xEF\xBF\xBDx");
    SettingsIni big;
    big.Parse(be);
    EXPECT_EQ(*big.Find("S", "V"), "\xF0\x9F\x98\x80");
}

TEST(SettingsCodec, OnlyRegularFilesAreRead)
{
    vl::test::TempFolder folder;
    const std::string fifo = folder / "fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A blocking open of the FIFO would hang the suite: end it instead.
    alarm(20);
    for (const std::string& path : {fifo, folder.Path(), std::string("/dev/null")}) {
        SettingsIni ini;
        ini.Set("Stale", "K", "1");
        std::string error;
        EXPECT_FALSE(LoadSettingsFile(path, ini, &error)) << path;
        EXPECT_FALSE(error.empty()) << path;
        EXPECT_TRUE(ini.Sections().empty()) << path;
    }
    alarm(0);
    // A missing file is no error: the first start has none.
    SettingsIni ini;
    std::string error = "stale";
    EXPECT_FALSE(LoadSettingsFile(folder / "missing.ini", ini, &error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(LoadSettingsFile(folder.Write("a.ini", "[S]\r\nK=1"), ini, &error));
    EXPECT_EQ(*ini.Find("S", "K"), "1");
}

TEST(SettingsCodec, PermissionsAreKept)
{
    vl::test::RunAsUnprivilegedUser([] {
        vl::test::TempFolder folder;
        SettingsIni ini;
        ini.Set("New", "B", "2");
        const std::string before = "[Old]\r\nA=1\r\n";

        // A folder that cannot be written: an error, and the old file stays as it was.
        const std::string kept = folder.Write("ro/Vistaloom.ini", before);
        chmod((folder / "ro").c_str(), 0500);
        EXPECT_NE(SaveSettingsFile(kept, ini), "");
        chmod((folder / "ro").c_str(), 0700);
        EXPECT_EQ(ReadBytes(kept), before);

        // A read-only file is not replaced, although its folder may be written.
        const std::string readOnly = folder.Write("readonly.ini", before);
        chmod(readOnly.c_str(), 0400);
        EXPECT_NE(SaveSettingsFile(readOnly, ini), "");
        EXPECT_EQ(ReadBytes(readOnly), before);
        struct stat info
        {};
        ASSERT_EQ(stat(readOnly.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0400u);

        // A file that cannot be read: the storage says why and never writes over it in this run.
        const std::string unreadable = folder.Write("unreadable.ini", before);
        chmod(unreadable.c_str(), 0200);
        TrsStorage storage;
        storage.fileName = unreadable;
        storage.tree.Set("Options.rsPropSaver", "K", "defaults");
        EXPECT_FALSE(storage.Load());
        EXPECT_EQ(storage.loadError, std::strerror(EACCES));
        EXPECT_NE(storage.Save(), "");
        chmod(unreadable.c_str(), 0600);
        EXPECT_EQ(ReadBytes(unreadable), before);
        EXPECT_NE(storage.Save(), "");
        EXPECT_EQ(ReadBytes(unreadable), before);
        // Another file (a backup) is written as usual.
        storage.fileName = folder / "backup.ini";
        EXPECT_EQ(storage.Save(), "");
    });
}

TEST(SettingsCodec, SaveThroughALinkReplacesItsTarget)
{
    vl::test::TempFolder folder;
    SettingsIni ini;
    ini.Set("S", "K", "new");
    const std::string target = folder.Write("real/Vistaloom.ini", "[S]\r\nK=old\r\n");
    std::filesystem::create_symlink("real/Vistaloom.ini", folder / "hop.ini");
    std::filesystem::create_symlink(folder / "hop.ini", folder / "Vistaloom.ini");
    EXPECT_EQ(SaveSettingsFile(folder / "Vistaloom.ini", ini), "");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "Vistaloom.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "hop.ini"));
    EXPECT_EQ(ReadBytes(target), ini.Serialize());
    // Saved again, the same target: the link was not replaced by the first save.
    ini.Set("S", "K", "newer");
    EXPECT_EQ(SaveSettingsFile(folder / "Vistaloom.ini", ini), "");
    EXPECT_EQ(ReadBytes(target), ini.Serialize());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "real"), {}), 1);

    // A link whose target does not exist yet creates that target.
    std::filesystem::create_symlink("made.ini", folder / "dangling.ini");
    EXPECT_EQ(SaveSettingsFile(folder / "dangling.ini", ini), "");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "dangling.ini"));
    EXPECT_EQ(ReadBytes(folder / "made.ini"), ini.Serialize());

    // A loop of links is an error, not a hang.
    std::filesystem::create_symlink("loop2.ini", folder / "loop1.ini");
    std::filesystem::create_symlink("loop1.ini", folder / "loop2.ini");
    EXPECT_NE(SaveSettingsFile(folder / "loop1.ini", ini), "");
}
