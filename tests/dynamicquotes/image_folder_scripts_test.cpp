// The "runimages.dat" scripts of image lists over a fake main window: once per list per screen
// build, the lines that run, what a line's placeholders name, and files that are no text.
#include "collections/config_entry_book.h"
#include "collections/folder_listing.h"
#include "tests/dynamicquotes/fake_script_host.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <random>

using namespace std::string_literals;

namespace {

// Each run of a script that runs this line adds one line to the file.
std::string CountingLine(const std::string& file)
{
    return "$$$appcap sh -c \"echo x >> '" + file + "'\"";
}

int LineCount(const std::string& file)
{
    const std::string content = ReadFile(file);
    return static_cast<int>(std::count(content.begin(), content.end(), '\n'));
}

// An image list over the folders as the program scans one: its scan notes the folder scripts.
void ScanAsImageList(ZkConfigEntryManager& list, const std::string& folders, bool recurse = true)
{
    list.SetFolders(folders);
    UseImageListScan(list);
    list.recurse = recurse;
    list.Rescan(true);
}

} // namespace

TEST(ImageFolderScripts, EachListRunsItsScriptsOncePerBuild)
{
    vl::test::TempFolder folder;
    const std::string runs = folder / "runs";
    folder.Write("pics/runimages.dat", CountingLine(runs) + "\n");
    folder.Write("other/a.png", "");
    ZkConfigEntryManager pictures, other;
    ScanAsImageList(pictures, folder / "pics");
    ScanAsImageList(other, folder / "other");
    FakeHost host;
    MetaQuoteInterpreter interpreter(host);

    EXPECT_FALSE(interpreter.RunImageListScriptsOnce(nullptr));
    EXPECT_TRUE(interpreter.RunImageListScriptsOnce(&pictures));
    EXPECT_FALSE(interpreter.RunImageListScriptsOnce(&pictures));
    // A list without scripts is remembered all the same.
    EXPECT_TRUE(interpreter.RunImageListScriptsOnce(&other));
    EXPECT_FALSE(interpreter.RunImageListScriptsOnce(&other));
    EXPECT_EQ(LineCount(runs), 1);

    // The next screen build starts with an empty list of lists.
    host.scriptedLists.clear();
    EXPECT_TRUE(interpreter.RunImageListScriptsOnce(&pictures));
    EXPECT_EQ(LineCount(runs), 2);
}

// The list's own scan finds the scripts that a search of its folders for the name would find, in
// the same order; running them then reads no folder.
TEST(ImageFolderScripts, TheListsScanFindsTheScriptsAndRunningThemWalksNothing)
{
    vl::test::TempFolder folder;
    const std::string runs = folder / "runs";
    for (const char* script :
         {"pics/runimages.dat", "pics/RunImages.DAT", "pics/sub/runimages.dat", "pics/sub/deeper/runimages.dat",
          "pics/Junk/runimages.dat", "pics/skipme/runimages.dat", "pics/b/runimages.dat.txt", "more/runimages.dat"})
        folder.Write(script, CountingLine(runs) + "\n");
    folder.Write("pics/a.png", "");
    folder.Write("pics/runimages.dat_folder/runimages.dat/x.png", ""); // a folder of that name
    ZkConfigEntryManager pictures;
    pictures.SetIgnorePatterns("skipme");
    ScanAsImageList(pictures, folder / "pics|" + folder / "more");

    // The search that a screen build used to make for them.
    ZkConfigEntryManager search;
    pictures.CopySettingsTo(&search);
    search.SetFileMask(kImageFolderScriptName, search.foldersOnly, search.recurse);
    search.Rescan(true);
    std::vector<std::string> searched;
    for (const ConfigEntry* entry : search.entries)
        searched.push_back(entry->GetFullPath());
    EXPECT_EQ(pictures.folderScripts, searched);
    EXPECT_EQ(pictures.folderScripts,
              (std::vector<std::string>{folder / "pics/RunImages.DAT", folder / "pics/runimages.dat",
                                        folder / "pics/sub/runimages.dat", folder / "pics/sub/deeper/runimages.dat",
                                        folder / "more/runimages.dat"}));

    FakeHost host;
    const std::uint64_t listed = vl::collections::FoldersListed();
    EXPECT_TRUE(MetaQuoteInterpreter(host).RunImageListScriptsOnce(&pictures));
    EXPECT_EQ(vl::collections::FoldersListed(), listed);
    EXPECT_EQ(LineCount(runs), 5);
}

TEST(ImageFolderScripts, LinesRunTrimmedAndCommentsAndBlanksAreSkipped)
{
    vl::test::TempFolder folder;
    const std::string runs = folder / "runs";
    const std::string skipped = folder / "skipped";
    // CR LF line ends, a comment, a line of blanks, a line that begins "/" and one with blanks
    // before its "$$$"; a line that is no script only has its placeholders replaced.
    folder.Write("pics/runimages.dat", "// comment " + CountingLine(skipped) + "\r\n \t \r\n/" + CountingLine(skipped) +
                                           "\r\n   " + CountingLine(runs) + "  \r\nplain text\r\n" +
                                           CountingLine(runs));
    // The subfolder's script runs too, after the folder's own, when the list recurses.
    folder.Write("pics/sub/runimages.dat", CountingLine(folder / "sub_runs"));
    ZkConfigEntryManager pictures;
    ScanAsImageList(pictures, folder / "pics");
    FakeHost host;
    EXPECT_TRUE(MetaQuoteInterpreter(host).RunImageListScripts(&pictures));
    EXPECT_EQ(LineCount(runs), 2);
    EXPECT_FALSE(Exists(skipped));
    EXPECT_EQ(LineCount(folder / "sub_runs"), 1);

    ZkConfigEntryManager flat;
    ScanAsImageList(flat, folder / "pics/sub", false);
    EXPECT_TRUE(MetaQuoteInterpreter(host).RunImageListScripts(&flat));
    EXPECT_EQ(LineCount(folder / "sub_runs"), 2);
    ScanAsImageList(flat, folder / "none", false);
    EXPECT_FALSE(MetaQuoteInterpreter(host).RunImageListScripts(&flat));
}

TEST(ImageFolderScripts, PlaceholdersNameTheScriptFileUntilSetImageDir)
{
    vl::test::TempFolder folder;
    folder.Write("other/a.png", "");
    const std::string script = folder.Write("pics/runimages.dat", "$$$createdir %imagedir%by_imagedir\n"
                                                                  "$$$createdir %quotedir%/by_quotedir\n"
                                                                  "$$$createdir %quotefile%_dir\n"
                                                                  "$$$setimagedir " +
                                                                      folder / "other" +
                                                                      "\n"
                                                                      "$$$createdir %quotedir%/after_setimagedir\n");
    FakeHost host;
    EXPECT_TRUE(MetaQuoteInterpreter(host).RunImageFolderScript(script));
    EXPECT_TRUE(Exists(folder / "pics/by_imagedir"));
    EXPECT_TRUE(Exists(folder / "pics/by_quotedir"));
    EXPECT_TRUE(Exists(folder / "pics/runimages.dat_dir"));
    EXPECT_TRUE(Exists(folder / "other/after_setimagedir"));
    // The script book keeps the folder after the file has ended.
    EXPECT_EQ(host.scriptBook.GetFullPath(), folder / "other/dummyfile.txt");
    EXPECT_EQ(host.scriptBook.GetImageCount(), 1);
}

TEST(ImageFolderScripts, OnlyTheFirst128000BytesAreRead)
{
    vl::test::TempFolder folder;
    const std::string line = "$$$createdir " + folder / "cut";
    // A comment fills the file up to the point where the limit cuts the last line after "cut" and
    // one more character.
    std::string content = "//" + std::string(128000 - line.size() - 1 - 2 - 1, 'x') + "\n" + line + "ABCD\n";
    ASSERT_EQ(content.find("ABCD"), 128000u - 1);
    const std::string script = folder.Write("runimages.dat", content);
    FakeHost host;
    MetaQuoteInterpreter(host).RunImageFolderScript(script);
    EXPECT_TRUE(Exists(folder / "cutA"));
    EXPECT_FALSE(Exists(folder / "cutABCD"));
}

TEST(ImageFolderScripts, PathsKeepTheirBytesWhateverElseTheFileHolds)
{
    vl::test::TempFolder folder;
    // A script in a folder named in Latin-1, found by the scan of its list.
    folder.Write("pics/caf\xE9/runimages.dat", "$$$createdir %imagedir%made\n");
    // A Latin-1 byte on one line must not change the UTF-8 path on another.
    folder.Write("pics/mixed/runimages.dat", "// caf\xE9\n$$$createdir " + folder / "jos\xC3\xA9" + "\n");
    // A UTF-8 character cut by the 128000-byte limit must not either.
    const std::string line = "$$$createdir " + folder / "na\xC3\xAFve" + "\n";
    std::string cut = line + "//" + std::string(128000 - line.size() - 4, 'x') + "\n";
    cut += "\xC3\xA9";
    ASSERT_EQ(cut.size(), 128001u);
    folder.Write("pics/cut/runimages.dat", cut);
    ZkConfigEntryManager pictures;
    ScanAsImageList(pictures, folder / "pics");
    FakeHost host;
    EXPECT_TRUE(MetaQuoteInterpreter(host).RunImageListScripts(&pictures));
    EXPECT_TRUE(Exists(folder / "pics/caf\xE9/made"));
    EXPECT_TRUE(Exists(folder / "jos\xC3\xA9"));
    EXPECT_TRUE(Exists(folder / "na\xC3\xAFve"));
}

TEST(ImageFolderScripts, AFifoInPlaceOfAScriptIsNeverWaitedOn)
{
    vl::test::TempFolder folder;
    vl::test::FifoWatch fifo(folder / "runimages.dat");
    FakeHost host;
    EXPECT_TRUE(MetaQuoteInterpreter(host).RunImageFolderScript(fifo.Path()));
    EXPECT_FALSE(fifo.Finish()) << "the FIFO was waited on";
}

TEST(ImageFolderScripts, FilesThatAreNoTextDoNoHarm)
{
    vl::test::TempFolder folder;
    std::mt19937 random(14);
    std::string noise(300000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::string cases[] = {
        noise,
        std::string(1000000, 'x'),               // one endless line
        std::string(1000000, '\n'),              // nothing but line ends
        "$$$noquote" + std::string(200000, ';'), // one script of endless empty statements
        "\xff\xfe$\0$$createdir x\n"s,           // a byte-order mark of UTF-16, and a NUL that ends the text
    };
    FakeHost host;
    for (const std::string& content : cases) {
        const std::string script = folder.Write("runimages.dat", content);
        EXPECT_TRUE(MetaQuoteInterpreter(host).RunImageFolderScript(script));
    }
    EXPECT_EQ(host.childrenStarted, 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1); // the script alone
}

TEST(ImageFolderScripts, NoFurtherLineOrFileRunsOnceTheProgramIsClosing)
{
    vl::test::TempFolder folder;
    folder.Write("pics/a/runimages.dat", "$$$createdir " + folder / "first" + "\n$$$createdir " + folder / "second");
    folder.Write("pics/b/runimages.dat", "$$$createdir " + folder / "third");
    ZkConfigEntryManager pictures;
    ScanAsImageList(pictures, folder / "pics");
    // The host starts closing while the first line runs.
    struct ClosingAfterFirst : FakeHost
    {
        bool Closing() const override { return Exists(made); }
        std::string made;
    } closingHost;
    closingHost.made = folder / "first";
    EXPECT_TRUE(MetaQuoteInterpreter(closingHost).RunImageListScripts(&pictures));
    EXPECT_TRUE(Exists(folder / "first"));
    EXPECT_FALSE(Exists(folder / "second"));
    EXPECT_FALSE(Exists(folder / "third"));
}

// A build that runs many folder scripts lets input and timers through between them, as it does
// between its other steps: a key that ends the program is seen after the script running then,
// not after all of them.
TEST(ImageFolderScripts, ManyScriptsLetEventsThroughAndEndAtTheNextOne)
{
    vl::test::TempFolder folder;
    for (int f = 0; f < 20; ++f)
        folder.Write("pics/f" + std::to_string(100 + f) + "/runimages.dat",
                     "$$$createdir " + folder / ("made/" + std::to_string(100 + f)));
    ZkConfigEntryManager pictures;
    ScanAsImageList(pictures, folder / "pics");
    ASSERT_EQ(pictures.folderScripts.size(), 20u);
    FakeHost host;
    host.onEventRun = [&](int run) { host.closing = run == 5; }; // Esc comes while the fourth runs
    EXPECT_TRUE(MetaQuoteInterpreter(host).RunImageListScripts(&pictures));
    EXPECT_EQ(host.eventRuns, 5);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "made"), {}), 4);
}
