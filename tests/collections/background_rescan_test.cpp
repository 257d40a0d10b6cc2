// Image lists and quote books read on threads of their own: what the owner's list holds while a
// rescan runs, when a rescan's result may take its place, and that the books read aside are the
// books a rescan on the owner's thread reads.
#include "collections/book_rescan.h"
#include "collections/list_rescan.h"
#include "collections/process_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collections/config_entry_book.h"
#include "tests/support/temp_folder.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {

using vl::test::TempFolder;

std::vector<std::string> Paths(const ZkConfigEntryManager& list)
{
    std::vector<std::string> paths;
    for (const ConfigEntry* entry : list.entries)
        paths.push_back(entry->fullPath);
    return paths;
}

void SetUpPictures(ZkConfigEntryManager& list, const std::string& folders)
{
    list.SetFolders(folders);
    list.SetFileMask(kImageFileMasks, false, true);
    list.markDuplicates = false;
}

void SortByPath(ZkConfigEntryManager& list)
{
    std::sort(list.entries.begin(), list.entries.end(),
              [](const ConfigEntry* a, const ConfigEntry* b) { return a->fullPath < b->fullPath; });
}

class ListRescanTest : public ::testing::Test
{
protected:
    ListRescanTest()
    {
        tree.Write("Pics/b.png", "");
        tree.Write("Pics/a.jpg", "");
        tree.Write("Pics/Sub/c.gif", "");
        tree.Write("Pics/notes.txt", "");
        SetUpPictures(list, tree / "Pics");
        list.Rescan(true);
        SortByPath(list);
    }
    TempFolder tree;
    ZkConfigEntryManager list;
};

TEST_F(ListRescanTest, TheListStaysWholeUntilTheNewEntriesAreTakenAtOnce)
{
    const std::vector<ConfigEntry*> before = list.entries;
    list.PopShuffledIndex(true); // a picture handed out from the list's current order
    ASSERT_FALSE(list.shuffleBag.empty());
    const auto generation = list.Generation();
    tree.Write("Pics/Sub/d.bmp", "");
    tree.Write("Pics/e.tif", "");

    ListRescan rescan;
    const std::size_t item = rescan.Add(list, SortByPath);
    rescan.Start();
    rescan.Wait();
    // Done, not taken: the list, its order and its generation are as they were.
    EXPECT_EQ(list.entries, before);
    EXPECT_EQ(list.Generation(), generation);
    EXPECT_FALSE(list.shuffleBag.empty());

    ASSERT_TRUE(rescan.TakeInto(item, list));
    EXPECT_EQ(Paths(list), (std::vector<std::string>{tree / "Pics/Sub/c.gif", tree / "Pics/Sub/d.bmp",
                                                     tree / "Pics/a.jpg", tree / "Pics/b.png", tree / "Pics/e.tif"}));
    // A new generation; the list was scanned here, without keys, so its pass cannot go on: an
    // empty bag, which the next choice refills.
    EXPECT_NE(list.Generation(), generation);
    EXPECT_TRUE(list.shuffleBag.empty());
    // Taken once only; the old entries are freed on the worker.
    EXPECT_FALSE(rescan.TakeInto(item, list));
    rescan.Release();
}

TEST_F(ListRescanTest, ARescanFitsOnlyTheListAsItWasWhenItBegan)
{
    enum class Change { None, Rescanned, Cleared, OtherFolders, OtherMasks, OtherIgnore, OtherList };
    for (Change change : {Change::None, Change::Rescanned, Change::Cleared, Change::OtherFolders, Change::OtherMasks,
                          Change::OtherIgnore, Change::OtherList}) {
        ZkConfigEntryManager other;
        SetUpPictures(other, tree / "Pics");
        ListRescan rescan;
        rescan.Add(list);
        rescan.Start();
        ZkConfigEntryManager* target = &list;
        switch (change) {
        case Change::Rescanned:
            list.Rescan(true); // a newer scan on the owner's thread
            break;
        case Change::Cleared:
            list.ClearEntries();
            break;
        case Change::OtherFolders:
            list.SetFolders(tree / "Pics/Sub");
            break;
        case Change::OtherMasks:
            list.SetFileMask("*.png", false, true);
            break;
        case Change::OtherIgnore:
            list.SetIgnorePatterns("Sub");
            break;
        case Change::OtherList:
            target = &other; // the same settings, another list
            break;
        case Change::None:
            break;
        }
        rescan.Wait();
        const std::vector<ConfigEntry*> held = target->entries;
        EXPECT_EQ(rescan.TakeInto(0, *target), change == Change::None) << int(change);
        if (change != Change::None) {
            EXPECT_EQ(target->entries, held) << int(change);
        }
        rescan.Release();
        // Back to the start for the next case.
        SetUpPictures(list, tree / "Pics");
        list.SetIgnorePatterns("");
        list.Rescan(true);
    }
}

TEST_F(ListRescanTest, AGivenUpRescanLeavesTheListAloneAndEnds)
{
    for (int f = 0; f < 200; ++f)
        tree.Write("Pics/Many/f" + std::to_string(f) + "/p.jpg", "");
    const std::vector<ConfigEntry*> before = list.entries;
    {
        ListRescan rescan;
        rescan.Add(list);
        rescan.Start();
        rescan.Stop();
        while (!rescan.Ended())
            std::this_thread::yield();
        EXPECT_FALSE(rescan.TakeInto(0, list));
    }
    {
        ListRescan dropped; // destroyed while it may still scan
        dropped.Add(list);
        dropped.Start();
    }
    EXPECT_EQ(list.entries, before);
}

TEST_F(ListRescanTest, SeveralListsInOneRescan)
{
    tree.Write("Other/x.png", "");
    ZkConfigEntryManager second;
    SetUpPictures(second, tree / "Other");
    ListRescan rescan;
    rescan.Add(list);
    rescan.Add(second);
    rescan.Start();
    rescan.Wait();
    EXPECT_FALSE(rescan.TakeInto(1, list)); // an item fits only its own list
    EXPECT_TRUE(rescan.TakeInto(1, second));
    EXPECT_EQ(Paths(second), (std::vector<std::string>{tree / "Other/x.png"}));
    EXPECT_TRUE(rescan.TakeInto(0, list));
    EXPECT_EQ(list.entries.size(), 3u);
}

// A rescan's lists come with keys, so that the take after it lets the list's pass go on: the
// pictures still to come stay to come in their order, a deleted one leaves, a new one joins, and a
// pass that had ended stays ended.
TEST_F(ListRescanTest, ATakeLetsThePassOfPicturesGoOn)
{
    const auto rescanAndTake = [&] {
        ListRescan rescan;
        const std::size_t item = rescan.Add(list, SortByPath);
        rescan.Start();
        rescan.Wait();
        EXPECT_TRUE(rescan.TakeInto(item, list));
        rescan.Release();
    };
    const auto pathsOf = [&](const std::vector<int>& bag) {
        std::vector<std::string> paths;
        for (int index : bag)
            paths.push_back(list.entries.at(static_cast<std::size_t>(index))->fullPath);
        return paths;
    };
    rescanAndTake();
    const std::string shown = list.entries.at(static_cast<std::size_t>(list.PopShuffledIndex(true)))->fullPath;
    const std::vector<std::string> toCome = pathsOf(list.shuffleBag);
    ASSERT_EQ(toCome.size(), 2u);
    EXPECT_EQ(std::count(toCome.begin(), toCome.end(), shown), 0);

    rescanAndTake(); // the same pictures
    EXPECT_EQ(pathsOf(list.shuffleBag), toCome);

    // A new picture that sorts first (every index moves) and one of those to come deleted.
    tree.Write("Pics/0_new.png", "");
    std::filesystem::remove(toCome.front());
    rescanAndTake();
    std::vector<std::string> carried = pathsOf(list.shuffleBag);
    ASSERT_EQ(carried.size(), 2u);
    EXPECT_EQ(std::count(carried.begin(), carried.end(), tree / "Pics/0_new.png"), 1);
    std::erase(carried, tree / "Pics/0_new.png");
    EXPECT_EQ(carried, std::vector<std::string>(toCome.begin() + 1, toCome.end()));

    // The pass ends; the next picture is no reason to begin another before the next pick, which
    // takes the order the rescan made ahead: every picture once.
    list.PopShuffledIndex(true);
    list.PopShuffledIndex(true);
    ASSERT_TRUE(list.shuffleBag.empty());
    tree.Write("Pics/1_new.png", "");
    rescanAndTake();
    EXPECT_TRUE(list.shuffleBag.empty());
    std::set<int> pass;
    for (std::size_t i = 0; i < list.entries.size(); ++i)
        pass.insert(list.PopShuffledIndex(true));
    EXPECT_EQ(pass.size(), list.entries.size());
    EXPECT_EQ(*pass.begin(), 0);
    EXPECT_EQ(*pass.rbegin(), int(list.entries.size()) - 1);
}

// A rescan that nobody waits for gives way to the show when processors are short; one that a
// build or the start-up waits for does not. Its folder readers, which it starts, follow it.
TEST_F(ListRescanTest, OnlyARescanThatNobodyWaitsForGivesWay)
{
    for (bool yieldToShow : {false, true}) {
        int nice = -100;
        ListRescan rescan;
        rescan.Add(list, [&](ZkConfigEntryManager&) { nice = getpriority(PRIO_PROCESS, id_t(gettid())); });
        rescan.Start(yieldToShow);
        rescan.Wait();
        EXPECT_EQ(nice, getpriority(PRIO_PROCESS, id_t(gettid())) + (yieldToShow ? 10 : 0)) << yieldToShow;
    }
}

// At the end of the program a rescan under way is left to the process: the end does not wait for
// it, and what it holds stays where it is.
TEST_F(ListRescanTest, ARescanLeftToTheProcessEndIsNotWaitedFor)
{
    // Nobody waits for the worker, so what it reads must live as long as the process does.
    struct Flags
    {
        std::atomic<bool> finishing{false}, letGo{false};
    };
    const auto flags = std::make_shared<Flags>();
    auto rescan = std::make_unique<ListRescan>();
    rescan->Add(list, [flags](ZkConfigEntryManager&) {
        flags->finishing = true;
        while (!flags->letGo)
            std::this_thread::yield();
    });
    rescan->Start();
    while (!flags->finishing)
        std::this_thread::yield();
    LeaveToProcessEnd(std::move(rescan)); // returns while the worker is still busy
    EXPECT_FALSE(flags->letGo);
    flags->letGo = true;

    const std::string folders = list.GetFolders();
    LeaveToProcessEnd(list);
    EXPECT_TRUE(list.entries.empty());
    EXPECT_EQ(list.GetFolders(), folders);
}

// The books of a folder with a subfolder of pictures, one of them disabled by its title.
class BookRescanTest : public ::testing::Test
{
protected:
    BookRescanTest()
    {
        tree.Write("Media/Books/a.txt", "QzQuoteFile|Kept\na1\na2\n");
        tree.Write("Media/Books/readme.txt", "not a book\n");
        tree.Write("Media/Books/Sub/b.txt", "QzQuoteFile|Shelved\nb1\n");
        tree.Write("Media/Books/Sub/c.txt", "c1\nc2\nc3\n");
        tree.Write("Media/Books/Sub/pic.png", "");
        tree.Write("Elsewhere/d.txt", "d1\n");
    }
    // What the owner's thread reads itself for these settings.
    void ReadHere(ZkBookManager& books, const std::string& folderList, const std::vector<std::string>& disabled)
    {
        books.rootFolder = tree / "Media";
        books.SetFolders("Books");
        books.SetFolders(folderList);
        for (const std::string& name : disabled)
            books.AddDisabledName(name);
        books.RescanBooks();
    }
    TempFolder tree;
};

TEST_F(BookRescanTest, BooksReadAsideAreTheBooksReadHere)
{
    for (const std::string& folderList : {std::string("/Books"), tree / "Elsewhere"}) {
        ZkBookManager here;
        ReadHere(here, folderList, {"Shelved"});

        ZkBookManager books;
        // The options' default is written "\Books"; it is the same folder list.
        const std::string asWritten = folderList == "/Books" ? "\\Books" : folderList;
        BookRescan rescan(books, tree / "Media", asWritten, {"Shelved", "Shelved"});
        books.rootFolder = tree / "Media";
        books.SetFolders("Books");
        books.AddDisabledName("Shelved");
        ASSERT_TRUE(rescan.TakeInto(books, folderList)) << folderList;

        EXPECT_EQ(books.GetFolders(), here.GetFolders());
        EXPECT_EQ(books.fileMask, here.fileMask);
        EXPECT_EQ(books.recurse, here.recurse);
        EXPECT_EQ(books.totalQuotes, here.totalQuotes);
        EXPECT_EQ(books.needsPrepare, here.needsPrepare);
        ASSERT_EQ(books.entries.size(), here.entries.size());
        for (std::size_t i = 0; i < books.entries.size(); ++i) {
            EXPECT_EQ(books.entries[i]->GetFullPath(), here.entries[i]->GetFullPath());
            EXPECT_EQ(books.entries[i]->store.enabled, here.entries[i]->store.enabled);
            EXPECT_EQ(books.entries[i]->store.keepInMemory, here.entries[i]->store.keepInMemory);
            EXPECT_EQ(books.entries[i]->GetImageCount(), here.entries[i]->GetImageCount());
            EXPECT_EQ(books.entries[i]->GetImageFolders(), here.entries[i]->GetImageFolders());
        }
        BookStore* store = nullptr;
        ConfigEntryBook* book = nullptr;
        EXPECT_EQ(books.GetQuoteByNumber(1, store, book), here.GetQuoteByNumber(1, store, book));
    }
}

TEST_F(BookRescanTest, BooksReadForOtherSettingsAreNotTaken)
{
    struct Case
    {
        const char* name;
        std::string folderList;
        std::vector<std::string> disabled;
        std::string root;
        bool rescannedHere;
    };
    const std::string root = tree / "Media";
    for (const Case& c : {Case{"another folder list", tree / "Elsewhere", {"Shelved"}, root, false},
                          Case{"other disabled books", "/Books", {}, root, false},
                          Case{"another root", "/Books", {"Shelved"}, tree / "Elsewhere", false},
                          Case{"rescanned meanwhile", "/Books", {"Shelved"}, root, true}}) {
        ZkBookManager books;
        BookRescan rescan(books, root, "/Books", {"Shelved"});
        books.rootFolder = c.root;
        for (const std::string& name : c.disabled)
            books.AddDisabledName(name);
        if (c.rescannedHere) {
            books.SetFolders(c.folderList);
            books.RescanBooks();
        }
        const std::size_t held = books.entries.size();
        EXPECT_FALSE(rescan.TakeInto(books, c.folderList)) << c.name;
        EXPECT_EQ(books.entries.size(), held) << c.name;
    }
}

} // namespace
