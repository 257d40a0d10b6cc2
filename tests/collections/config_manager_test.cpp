/*
 * Tests ZkConfigEntryManager, which turns a "|"-separated folder list, file masks and ignore
 * patterns into a list of ConfigEntry objects, along with ConfigEntry's name derivation. Rescan
 * walks each listed folder once per mask: files come first and then subfolders, in case-folded
 * name order. Below a listed folder it skips certain junk-named folders, and along the way it
 * calls the OnEnterFolder, OnAddingFile and AcceptSubfolder hooks. AddEntry filters paths by the
 * required substring and marks names already in the list as duplicates. Results are compared with
 * LiteralWalk, a separate per-mask walk, and with a linear search over names.
 */
#include "collections/config_entry_book.h"
#include "collections/config_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "collections/config_entry_book.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unprivileged_user.h"

namespace {

using vl::test::TempFolder;

// A "*" after a name shows its duplicate mark, so names and marks are compared in one vector.
std::vector<std::string> Names(const ZkConfigEntryManager& list)
{
    std::vector<std::string> names;
    for (const ConfigEntry* entry : list.entries)
        names.push_back(entry->GetName() + (entry->duplicateName ? "*" : ""));
    return names;
}

// Strips the root and the slash after it; every entry must lie below root.
std::vector<std::string> RelativePaths(const ZkConfigEntryManager& list, const std::string& root)
{
    std::vector<std::string> paths;
    for (const ConfigEntry* entry : list.entries)
        paths.push_back(entry->fullPath.substr(root.size() + 1));
    return paths;
}

TEST(ConfigEntryName, DerivedFromPathAndBase)
{
    struct Case
    {
        const char* path;
        const char* base;
        const char* name;
    };
    // The name is the path after the base and its separator, cut at the first "." anywhere, even
    // in a folder name. An empty base keeps only the file name, backslashes separate too, and a
    // hidden file gives an empty name.
    const Case cases[] = {
        {"/pics/Summer/beach.day.jpg", "/pics", "Summer/beach"},
        {"/pics/Summer/beach.day.jpg", "", "beach"},
        {"/pics/Vol.2/x.jpg", "/pics", "Vol"}, // the first "." also cuts a folder name
        {"/pics/readme", "/pics", "readme"},
        {"/pics/.hidden.jpg", "/pics", ""},
        {"Pictures", "Pictures", ""},               // an element that is its own base
        {"/a/b.jpg", "/a/much/longer/base", "a/b"}, // base longer than the path: from the start
        {"C:\\Pics\\x.jpg", "", "x"},
        {"noext", "", "noext"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConfigEntry::MakeName(c.path, c.base), c.name) << c.path;

    // The name is fixed when the entry is made: SetFullPath changes the path but leaves the name
    // "a".
    ConfigEntry entry("/pics/a.jpg", "/pics");
    entry.SetFullPath("/elsewhere/b.png");
    EXPECT_EQ(entry.GetName(), "a");
    EXPECT_EQ(entry.GetFullPath(), "/elsewhere/b.png");
    // A new entry starts with a zero time and enabled.
    EXPECT_TRUE(entry.GetLastWriteTime().IsZero());
    EXPECT_TRUE(entry.IsEnabled());
}

// The name index holds each entry under its name: a name that could change afterwards would
// leave the entry under a stale one, so no code outside the entry may write it.
template <class Entry>
concept NameWritable = requires(Entry entry)
{
    entry.name = std::string();
};
// If either type ever lets outside code assign its name, the build fails here.
static_assert(!NameWritable<ConfigEntry> && !NameWritable<ConfigEntryBook>);

TEST(ConfigManagerFolders, NormalisedWithoutRepeats)
{
    ZkConfigEntryManager list;
    // Trailing slashes, empty elements and repeats are dropped and the blanks around an element
    // are trimmed, while a double-quoted element keeps its "|" and its quote marks.
    list.SetFolders("/Pics/|/Pics||/More/| \"/q|x\" ");
    EXPECT_EQ(list.GetFolders(), "/Pics|/More|\"/q|x\"");
    // Backslashes become slashes before the trailing one is dropped.
    list.SetFolders("\\data\\pics\\");
    EXPECT_EQ(list.GetFolders(), "/data/pics");
    // Folders that differ only in letter case are two folders here.
    list.SetFolders("/x/Pics|/x/pics|/x/Pics/");
    EXPECT_EQ(list.GetFolders(), "/x/Pics|/x/pics");
}

class ScanTest : public ::testing::Test
{
protected:
    // The tree mixes letter cases, so case-folded sorting and exact-name skipping both show in the
    // results.
    void SetUp() override
    {
        for (const char* file : {"a.jpg", "a.png", "B.JPG", "notes.txt", "sub/a.jpg", "Junk/x.jpg", "JUNK/x.jpg",
                                 "OLD/x.jpg", "Disabled/x.jpg", "Junk2/x.jpg", "disabled/x.jpg", "sub/deeper/c.gif"})
            tree.Write(file, "x");
    }
    TempFolder tree;
};

TEST_F(ScanTest, MasksFirstThenSubfoldersInNameOrder)
{
    ZkConfigEntryManager list;
    list.SetFolders(tree.Path());
    list.SetFileMask("*.jpg|*.png", false, true);
    list.Rescan(true);
    // All "*.jpg" matches, "B.JPG" included, come before any "*.png" match. Junk, JUNK, OLD and
    // Disabled are skipped, but disabled and Junk2 are walked.
    EXPECT_EQ(RelativePaths(list, tree.Path()),
              (std::vector<std::string>{"a.jpg", "B.JPG", "disabled/x.jpg", "Junk2/x.jpg", "sub/a.jpg", "a.png"}));
    // a.png shares the name "a" with a.jpg, which was added earlier, so it is marked.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "B", "disabled/x", "Junk2/x", "sub/a", "a*"}));
}

// A hook that asks about duplicates in the middle of a scan sees the list as it stands and
// leaves the marks as they would be.
class AskingList : public ZkConfigEntryManager
{
public:
    int asked = 0;
    void OnAddingFile(const std::string&) override
    {
        if (!entries.empty())
            asked += IsDuplicateName(entries.back()) ? 1 : 0;
    }
};

TEST_F(ScanTest, MarksHoldWhenHooksAskDuringTheScan)
{
    AskingList list;
    list.SetFolders(tree.Path());
    list.SetFileMask("*.jpg|*.png", false, true);
    list.Rescan(true);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "B", "disabled/x", "Junk2/x", "sub/a", "a*"}));
    // Rescan(false) appends a second pass, so each of its six entries repeats a name from the
    // first pass.
    list.Rescan(false);
    const std::vector<std::string> names = Names(list);
    EXPECT_EQ(std::vector<std::string>(names.begin() + 6, names.end()),
              (std::vector<std::string>{"a*", "B*", "disabled/x*", "Junk2/x*", "sub/a*", "a*"}));
}

TEST_F(ScanTest, CaseVariantsOfOneMaskListAFileTwice)
{
    ZkConfigEntryManager list;
    list.SetFolders(tree.Path());
    // Masks ignore case, so both variants match both files and each file is listed twice; with
    // recursion off no subfolder is walked.
    list.SetFileMask("*.jpg|*.JPG", false, false);
    list.Rescan(true);
    EXPECT_EQ(RelativePaths(list, tree.Path()), (std::vector<std::string>{"a.jpg", "B.JPG", "a.jpg", "B.JPG"}));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "B", "a*", "B*"}));
}

TEST_F(ScanTest, ListedJunkFolderIsScannedAndIgnorePatternsAreSubstrings)
{
    tree.Write("Gold/g.jpg", "x");
    ZkConfigEntryManager list;
    // Junk-named folders are skipped only below a listed folder; listed themselves, they are
    // scanned.
    list.SetFolders(tree / "Junk" + "|" + tree / "OLD" + "|" + tree / "Gold");
    // Patterns match case-sensitive substrings of folder paths, and the empty patterns between
    // bars skip nothing.
    list.SetIgnorePatterns("old||");
    list.SetFileMask("*.jpg", false, true);
    list.Rescan(true);
    // "old" skips .../Gold (substring) but not .../OLD (case); a listed "Junk" is scanned.
    EXPECT_EQ(RelativePaths(list, tree.Path()), (std::vector<std::string>{"Junk/x.jpg", "OLD/x.jpg"}));
}

TEST_F(ScanTest, IgnorePatternsNeverFilterFiles)
{
    ZkConfigEntryManager list;
    list.SetFolders(tree.Path());
    list.SetIgnorePatterns("notes");
    // "notes" is in the file's name, yet the file is still listed.
    list.SetFileMask("*.txt", false, false);
    list.Rescan(true);
    EXPECT_EQ(RelativePaths(list, tree.Path()), (std::vector<std::string>{"notes.txt"}));
}

TEST(ConfigManagerScan, ElementWithoutDriveIsOneEntry)
{
    ZkConfigEntryManager list;
    // Both elements are kept as entries as they stand; "Pictures" is its own base, so its name is
    // empty and its time is 0.
    list.SetFolders("Pictures|//server/share");
    list.SetFileMask("*.jpg", false, true);
    list.Rescan(true);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0]->fullPath, "Pictures");
    EXPECT_EQ(list.entries[0]->GetName(), "");
    EXPECT_EQ(list.entries[1]->fullPath, "//server/share");
    EXPECT_EQ(list.entries[1]->GetLastWriteTime().ticks, 0u);
}

TEST(ConfigManagerScan, ListedFileIsOneEntryAndMissingFolderNone)
{
    TempFolder tree;
    const std::string file = tree.Write("one.jpg", "x");
    ZkConfigEntryManager list;
    list.SetFolders(file + "|" + tree / "missing");
    // A listed file becomes an entry even though "*.png" does not match it, and a missing folder
    // adds nothing.
    list.SetFileMask("*.png", false, true);
    list.Rescan(true);
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0]->fullPath, file);
}

TEST_F(ScanTest, RescanWithoutClearingAppendsAndEveryRescanEmptiesTheBag)
{
    ZkConfigEntryManager list;
    list.SetFolders(tree.Path());
    list.SetFileMask("*.png", false, false);
    list.Rescan(true);
    // Every Rescan, DeleteEntryAt and ClearEntries must empty shuffleBag, whatever it held.
    list.shuffleBag = {0};
    list.Rescan(false);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "a*"}));
    EXPECT_TRUE(list.shuffleBag.empty());
    list.shuffleBag = {1, 0};
    list.DeleteEntryAt(0);
    EXPECT_TRUE(list.shuffleBag.empty());
    list.shuffleBag = {0};
    list.ClearEntries();
    EXPECT_TRUE(list.entries.empty());
    EXPECT_TRUE(list.shuffleBag.empty());
}

TEST(ConfigManagerScan, MasksIgnoreCase)
{
    TempFolder tree;
    for (const char* file : {"My-CREDITS.Txt", "credits.md", "x.JPG", "noext", "y.jpeg", "z.JpG2000"})
        tree.Write(file, "");
    struct Case
    {
        const char* mask;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"*credits*.txt", {"My-CREDITS.Txt"}},
        {"*.jpg", {"x.JPG"}},
        {"*.jpg2000", {"z.JpG2000"}},
        {"?.jp*", {"x.JPG", "y.jpeg", "z.JpG2000"}},
        {"*.*", {"credits.md", "My-CREDITS.Txt", "noext", "x.JPG", "y.jpeg", "z.JpG2000"}}, // every name, as on Windows
    };
    for (const Case& c : cases) {
        ZkConfigEntryManager list;
        list.SetFolders(tree.Path());
        list.SetFileMask(c.mask, false, false);
        list.Rescan(true);
        EXPECT_EQ(RelativePaths(list, tree.Path()), c.files) << c.mask;
    }
}

TEST_F(ScanTest, FoldersOnlyCollectsMatchingFolders)
{
    ZkConfigEntryManager list;
    list.SetFolders(tree.Path());
    // With folders only set, the mask selects folders instead of files, and recursion off keeps to
    // the top level.
    list.SetFileMask("*junk*", true, false);
    list.Rescan(true);
    // Names that fold alike are ordered by their bytes, so JUNK comes before Junk.
    EXPECT_EQ(RelativePaths(list, tree.Path()), (std::vector<std::string>{"JUNK", "Junk", "Junk2"}));
}

TEST_F(ScanTest, CopySettingsLeavesTargetEmptyAndKeepsItsFileTimes)
{
    ZkConfigEntryManager source;
    source.SetFolders(tree.Path());
    source.SetFileMask("*.jpg", false, true);
    source.SetIgnorePatterns("sub");
    source.markDuplicates = false;
    source.keepFileTimes = false;
    source.requiredSubstring = "zzz";
    ZkConfigEntryManager target;
    target.SetFolders("/x");
    // "/x" yields nothing, so the entry added next is the only one the copy must clear.
    target.Rescan(true);
    ASSERT_EQ(target.entries.size(), 0u);
    target.AddEntry("/y/a.jpg", nullptr);
    source.CopySettingsTo(&target);
    EXPECT_TRUE(target.entries.empty());
    EXPECT_EQ(target.GetFolders(), tree.Path());
    EXPECT_EQ(target.fileMask, "*.jpg");
    EXPECT_EQ(target.ignorePatterns, "sub");
    EXPECT_TRUE(target.recurse);
    EXPECT_FALSE(target.markDuplicates);
    // keepFileTimes and requiredSubstring are not copied; the target keeps its own values.
    EXPECT_TRUE(target.keepFileTimes);
    EXPECT_TRUE(target.requiredSubstring.empty());
}

TEST(ConfigManagerEntries, RequiredSubstringTestsTheLowerCasedPath)
{
    ZkConfigEntryManager list;
    list.requiredSubstring = "beach";
    // The substring is tested against the lower-cased path, so "beach" finds "BEACH.jpg" while the
    // name keeps its case.
    EXPECT_EQ(list.AddEntry("/Pics/BEACH.jpg", nullptr)->GetName(), "BEACH");
    // A rejected path returns nullptr and adds no entry.
    EXPECT_EQ(list.AddEntry("/Pics/town.jpg", nullptr), nullptr);
    EXPECT_EQ(list.entries.size(), 1u);
}

TEST(ConfigManagerEntries, DuplicateNamesFollowAddDeleteAndClear)
{
    ZkConfigEntryManager list;
    list.AddEntry("/x/a.jpg", nullptr);
    EXPECT_TRUE(list.AddEntry("/y/a.png", nullptr)->duplicateName);
    // Deleting both entries frees the name "a" again.
    list.DeleteEntryAt(0);
    list.DeleteEntryAt(0);
    EXPECT_FALSE(list.AddEntry("/z/a.gif", nullptr)->duplicateName);
    EXPECT_FALSE(list.AddEntry("/z/b.gif", nullptr)->duplicateName);
    // An entry never counts as its own duplicate.
    EXPECT_FALSE(list.IsDuplicateName(list.entries[0])); // itself does not count
    ConfigEntry stranger("/q/b.bmp", "");
    // An entry outside the list still finds list entries with its name.
    EXPECT_TRUE(list.IsDuplicateName(&stranger));
    // An owner may take entries out of the list itself.
    delete list.entries.back();
    list.entries.pop_back();
    EXPECT_FALSE(list.IsDuplicateName(&stranger));
    // The name "a" is still held by /z/a.gif, so the new entry is marked.
    EXPECT_TRUE(list.AddEntry("/w/a.tif", nullptr)->duplicateName);
    list.ClearEntries();
    // ClearEntries forgets every name.
    EXPECT_FALSE(list.AddEntry("/w/a.tif", nullptr)->duplicateName);

    ZkConfigEntryManager unmarked;
    unmarked.markDuplicates = false;
    unmarked.AddEntry("/x/a.jpg", nullptr);
    EXPECT_FALSE(unmarked.AddEntry("/y/a.jpg", nullptr)->duplicateName);
    // With marking off the flag stays false, but IsDuplicateName still reports the clash.
    EXPECT_TRUE(unmarked.IsDuplicateName(unmarked.entries[1]));
}

// Adds and deletes at random against a plain search through the list.
TEST(ConfigManagerEntries, DuplicateMarksMatchASearchThroughTheList)
{
    // A fixed seed makes the 4000 steps repeat exactly from run to run.
    std::mt19937 random(11);
    ZkConfigEntryManager list;
    const auto namedLikeAnother = [&](const ConfigEntry* entry) {
        return std::any_of(list.entries.begin(), list.entries.end(), [&](const ConfigEntry* other) {
            return other != entry && other->GetName() == entry->GetName();
        });
    };
    for (int step = 0; step < 4000; ++step) {
        // Deletes only once there are more than 20 entries, and then on about a third of the
        // steps.
        if (list.entries.size() > 20 && random() % 3 == 0) {
            list.DeleteEntryAt(random() % list.entries.size());
        } else {
            // Seven folders and 60 names with an empty base give the names n0 to n59, so clashes
            // are frequent.
            const std::string path =
                "/f" + std::to_string(random() % 7) + "/n" + std::to_string(random() % 60) + ".jpg";
            ConfigEntry stranger(path, "");
            // The expected mark is computed before the add, since it compares against the entries
            // already there.
            const bool expected = namedLikeAnother(&stranger);
            EXPECT_EQ(list.AddEntry(path, nullptr)->duplicateName, expected) << step;
        }
        // Every 97 steps each entry is checked against a full search.
        if (step % 97 == 0) {
            for (const ConfigEntry* entry : list.entries) {
                ASSERT_EQ(list.IsDuplicateName(entry), namedLikeAnother(entry)) << step;
            }
        }
    }
}

TEST(ConfigManagerEntries, LastWriteTimeFromTheFileWhenKept)
{
    TempFolder tree;
    const std::string file = tree.Write("a.jpg", "x");
    // The access time is 1000000000 s; the modification time is 1234567890 s plus 500 ns.
    const timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ZkConfigEntryManager kept;
    kept.SetFolders(tree.Path());
    kept.SetFileMask("*.jpg", false, false);
    kept.Rescan(true);
    ASSERT_EQ(kept.entries.size(), 1u);
    EXPECT_EQ(kept.entries[0]->GetLastWriteTime().ToTimeT(), 1234567890);
    // The ticks come from the modification time: 500 ns add 5 ticks, so a tick is 100 ns, and the
    // constant offset is added to the seconds before they are scaled.
    EXPECT_EQ(kept.entries[0]->GetLastWriteTime().ticks, (1234567890ULL + 11644473600ULL) * 10000000ULL + 5);

    ZkConfigEntryManager unkept;
    unkept.keepFileTimes = false;
    unkept.SetFolders(tree.Path());
    unkept.SetFileMask("*.jpg", false, false);
    unkept.Rescan(true);
    // With keepFileTimes off, no time is read for the entry.
    EXPECT_TRUE(unkept.entries[0]->GetLastWriteTime().IsZero());

    ZkFoundFile reported{"a.jpg", false, ZkFileTime{42}};
    // A found-file report supplies the time itself, 42 ticks, in place of the file's.
    EXPECT_EQ(kept.AddEntry(file, &reported)->GetLastWriteTime().ticks, 42u);
}

// Records the hooks in the order a scan calls them.
class RecordingList : public ZkConfigEntryManager
{
public:
    std::vector<std::string> calls;
    std::string root;
    std::string Relative(const std::string& path) const
    {
        // The root itself shows as "."; any other path shows without the root and its slash.
        return path.size() > root.size() ? path.substr(root.size() + 1) : ".";
    }
    void OnAddingFile(const std::string& path) override { calls.push_back("add " + Relative(path)); }
    void OnEnterFolder(const std::string& folder) override { calls.push_back("enter " + Relative(folder)); }
    bool AcceptSubfolder(const std::string& folder) override
    {
        calls.push_back("accept " + Relative(folder));
        // Rejects folder "b", so it is never entered.
        return Relative(folder) != "b";
    }
};

TEST(ConfigManagerScan, HooksAreCalledPerMaskAsTheWalkGoes)
{
    TempFolder tree;
    for (const char* file : {"x.jpg", "a/y.jpg", "a/y.png", "b/z.jpg"})
        tree.Write(file, "x");
    RecordingList list;
    list.root = tree.Path();
    list.SetFolders(tree.Path());
    list.SetFileMask("*.jpg|*.png", false, true);
    list.Rescan(true);
    // OnEnterFolder fires for the listed folder only once. Each mask asks again about every
    // subfolder and enters the accepted ones again, and "b" is asked about twice but never
    // entered.
    EXPECT_EQ(list.calls, (std::vector<std::string>{"enter .", "add x.jpg", "accept a", "enter a", "add a/y.jpg",
                                                    "accept b", "accept a", "enter a", "add a/y.png", "accept b"}));
}

TEST(ConfigManagerScan, LinkLoopsAreNotFollowedAndOtherLinksAre)
{
    TempFolder tree;
    tree.Write("a/x.jpg", "x");
    tree.Write("elsewhere/y.jpg", "x");
    // Links back to the root and to the folder itself must not be followed, or the walk would
    // never end.
    ASSERT_EQ(symlink(tree.Path().c_str(), (tree / "a/loop").c_str()), 0);
    ASSERT_EQ(symlink((tree / "a").c_str(), (tree / "a/self").c_str()), 0);
    ASSERT_EQ(symlink((tree / "elsewhere").c_str(), (tree / "a/link").c_str()), 0);
    // A dangling link whose name matches is listed like a file.
    ASSERT_EQ(symlink((tree / "gone").c_str(), (tree / "a/dangling.jpg").c_str()), 0);
    // A named pipe whose name matches the mask is not listed.
    ASSERT_EQ(mkfifo((tree / "a/pipe.jpg").c_str(), 0600), 0);
    ZkConfigEntryManager list;
    list.SetFolders(tree.Path());
    list.SetFileMask("*.jpg", false, true);
    list.Rescan(true);
    // The link to "elsewhere" is followed, so y.jpg appears through the link and again in its own
    // folder.
    EXPECT_EQ(RelativePaths(list, tree.Path()),
              (std::vector<std::string>{"a/dangling.jpg", "a/x.jpg", "a/link/y.jpg", "elsewhere/y.jpg"}));
}

// A folder that cannot be opened adds nothing, and the walk goes on with its neighbours.
TEST(ConfigManagerScan, UnreadableFolderYieldsNothing)
{
    // As a user whom the permissions bind: root would read the closed folder anyway.
    vl::test::RunAsUnprivilegedUser([] {
        TempFolder tree;
        tree.Write("open/a.jpg", "x");
        tree.Write("closed/b.jpg", "x");
        ASSERT_EQ(chmod((tree / "closed").c_str(), 0), 0);
        ZkConfigEntryManager list;
        list.SetFolders(tree.Path());
        list.SetFileMask("*.jpg", false, true);
        list.Rescan(true);
        EXPECT_EQ(RelativePaths(list, tree.Path()), std::vector<std::string>{"open/a.jpg"});
        // Restores the permissions so the TempFolder can delete the folder.
        chmod((tree / "closed").c_str(), 0700); // so that the folder can be removed
    });
}

// The walk as written for Windows: every mask walks the whole tree again, listing each folder
// anew for the mask and for its subfolders.
class LiteralWalk
{
public:
    std::vector<std::string> paths;

    void Scan(const std::string& folder, const std::string& masks)
    {
        std::string rest = masks;
        std::size_t bar = 0;
        // Splits the masks at "|" and skips empty ones.
        while (!rest.empty()) {
            bar = rest.find('|');
            const std::string mask = rest.substr(0, bar);
            rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
            if (!mask.empty())
                ScanMask(folder, mask);
        }
    }

private:
    static std::vector<std::pair<std::string, bool>> List(const std::string& folder)
    {
        std::vector<std::pair<std::string, bool>> items;
        for (const auto& item : std::filesystem::directory_iterator(folder))
            items.emplace_back(item.path().filename().string(), item.is_directory());
        auto folded = [](std::string s) {
            for (char& c : s)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        // Sorts by lower-cased name and breaks ties by bytes, the order in which Rescan lists each
        // folder.
        std::sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
            return folded(a.first) != folded(b.first) ? folded(a.first) < folded(b.first) : a.first < b.first;
        });
        return items;
    }

    void ScanMask(const std::string& folder, const std::string& mask)
    {
        // Files first; the folder is listed again for its subfolders.
        for (const auto& [name, isFolder] : List(folder))
            if (!isFolder && fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
                paths.push_back(folder + "/" + name);
        for (const auto& [name, isFolder] : List(folder)) {
            // Only these exact names are skipped, and only below the folder passed to Scan.
            static const std::vector<std::string> skipped{"Junk", "JUNK", "junk", "Old", "OLD", "old", "Disabled"};
            if (isFolder && std::find(skipped.begin(), skipped.end(), name) == skipped.end())
                ScanMask(folder + "/" + name, mask);
        }
    }
};

TEST(ConfigManagerScan, SameListAsAWalkPerMask)
{
    TempFolder tree;
    const char* extensions[] = {"jpg", "JPG",  "png", "Tiff",    "tif", "gif",
                                "mp4", "MPEG", "txt", "jpg2000", "wmv", "bmp"};
    // Nine folders with twelve extensions and four stems give 432 files; the "c.d" stems cut at
    // their first dot, and "Ä" tests a non-ASCII folder name.
    const char* folders[] = {"", "Summer/", "summer2/", "Summer/Beach/", "Junk/", "old/", "Gold/", "x/y/z/", "Ä/"};
    for (const char* folder : folders)
        for (const char* extension : extensions)
            for (const char* stem : {"a", "B", "c.d", "_e"})
                tree.Write(std::string(folder) + stem + "." + extension, "");
    ZkConfigEntryManager list;
    // Summer lies inside the first listed folder, so its files come twice, the second time under a
    // different base.
    list.SetFolders(tree.Path() + "|" + tree / "Summer");
    // The extra "*.JPG" repeats a match of a mask in kImageFileMasks, so those files are listed
    // once more.
    list.SetFileMask(std::string(kImageFileMasks) + "|*.JPG", false, true);
    list.Rescan(true);
    LiteralWalk literal;
    literal.Scan(tree.Path(), list.fileMask);
    // Entries before this index take their names from the first folder, and later ones from
    // Summer.
    const std::size_t firstFolderEntries = literal.paths.size();
    literal.Scan(tree / "Summer", list.fileMask);
    std::vector<std::string> scanned;
    for (const ConfigEntry* entry : list.entries)
        scanned.push_back(entry->fullPath);
    EXPECT_EQ(scanned, literal.paths);
    EXPECT_GT(scanned.size(), 300u);
    // Duplicate marks as a search through the earlier entries gives them.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < literal.paths.size() && i < list.entries.size(); ++i) {
        const std::string name =
            ConfigEntry::MakeName(literal.paths[i], i < firstFolderEntries ? tree.Path() : tree / "Summer");
        // An entry is a duplicate when any earlier entry has its name, which is what the list's
        // marks must show.
        const bool duplicate = std::find(names.begin(), names.end(), name) != names.end();
        names.push_back(name);
        EXPECT_EQ(list.entries[i]->GetName(), name);
        EXPECT_EQ(list.entries[i]->duplicateName, duplicate) << name;
    }
}

} // namespace
