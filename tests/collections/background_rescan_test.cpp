// Image lists and quote books read on threads of their own: what the owner's list holds while a
// rescan runs, when a rescan's result may take its place, and that the books read aside are the
// books a rescan on the owner's thread reads.
#include "collections/book_rescan.h"
#include "collections/changed_places.h"
#include "collections/list_rescan.h"
#include "collections/process_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collections/config_entry_book.h"
#include "tests/support/chi_square.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_seed.h"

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

// Changes that a folder watch saw, rescanned where they are: the list comes out as a whole rescan
// makes it (entries, their names and the folder scripts in the walk's order), the entries of the
// folders that did not change are the very same ones, and the pass of pictures goes on. Where the
// paths cannot tell (a listed folder itself, a folder link), the list is rescanned whole.
TEST(ListChanges, ARescanAtTheChangedPathsLeavesTheOtherFoldersAlone)
{
    struct Case
    {
        const char* name;
        std::function<void(TempFolder&)> change;
        std::vector<std::string> reported; // relative to the library
        bool whole = false;
    };
    const std::vector<Case> cases = {
        {"a picture added", [](TempFolder& t) { t.Write("Lib/A/a3.jpg", ""); }, {"A/a3.jpg"}},
        {"a picture deleted", [](TempFolder& t) { std::filesystem::remove(t / "Lib/A/a1.jpg"); }, {"A/a1.jpg"}},
        {"a picture rewritten", [](TempFolder& t) { t.Write("Lib/C/c1.jpg", "new"); }, {"C/c1.jpg"}},
        {"a folder added with a script",
         [](TempFolder& t) {
             t.Write("Lib/E/e1.jpg", "");
             t.Write("Lib/E/Sub/e2.png", "");
             t.Write("Lib/E/runimages.dat", "");
         },
         {"E", "E/e1.jpg", "E/Sub", "E/Sub/e2.png"}},
        {"a folder deleted with its script",
         [](TempFolder& t) { std::filesystem::remove_all(t / "Lib/B"); },
         {"B/b1.jpg", "B/runimages.dat", "B/Deep/d1.gif", "B/Deep", "B"}},
        {"a script added before another",
         [](TempFolder& t) { t.Write("Lib/A/RunImages.dat", ""); },
         {"A/RunImages.dat"}},
        {"many pictures added and deleted",
         [](TempFolder& t) {
             for (const char* gone : {"Lib/A/a1.jpg", "Lib/A/a2.png", "Lib/B/b1.jpg", "Lib/C/c1.jpg"})
                 std::filesystem::remove(t / gone);
             for (const char* added : {"Lib/0.jpg", "Lib/A/a0.jpg", "Lib/A/a9.png", "Lib/B/b2.gif", "Lib/B/Deep/d0.bmp",
                                       "Lib/C/c0.jpg", "Lib/C/c5.jpg", "Lib/D/d.png", "Lib/Z.png"})
                 t.Write(added, "");
         },
         {"A/a1.jpg", "A/a2.png", "B/b1.jpg", "C/c1.jpg", "0.jpg", "A/a0.jpg", "A/a9.png", "B/b2.gif", "B/Deep/d0.bmp",
          "C/c0.jpg", "C/c5.jpg", "D", "Z.png"}},
        {"files that are no pictures, and pictures where no scan looks",
         [](TempFolder& t) {
             t.Write("Lib/A/notes.txt", "");
             t.Write("Lib/Junk/j2.jpg", "");
             t.Write("Lib/C/Skipped/s2.jpg", "");
             t.Write("Lib/A/Old/o.jpg", "");
         },
         {"A/notes.txt", "Junk/j2.jpg", "C/Skipped/s2.jpg", "C/Skipped", "A/Old", "A/Old/o.jpg"}},
        {"the listed folder itself", [](TempFolder& t) { t.Write("Lib/a0.jpg", ""); }, {"", "a0.jpg"}, true},
        {"a folder link",
         [](TempFolder& t) { std::filesystem::create_directory_symlink(t / "Lib/A", t / "Lib/L"); },
         {"L"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tree;
        for (const char* file : {"Lib/A/a1.jpg", "Lib/A/a2.png", "Lib/B/b1.jpg", "Lib/B/runimages.dat",
                                 "Lib/B/Deep/d1.gif", "Lib/C/c1.jpg", "Lib/C/Skipped/s1.jpg", "Lib/Junk/j1.jpg"})
            tree.Write(file, "");
        const std::string library = tree / "Lib";
        const auto setUp = [&](ZkConfigEntryManager& list) {
            SetUpPictures(list, library);
            list.folderScriptName = "runimages.dat";
            list.SetIgnorePatterns("Skipped");
        };
        ZkConfigEntryManager list;
        setUp(list);
        {
            ListRescan rescan; // a scan of the rescan's own gives the list its keys
            rescan.Add(list, SortByPath);
            rescan.Start();
            rescan.Wait();
            ASSERT_TRUE(rescan.TakeInto(0, list));
            rescan.Release();
        }
        list.TakeNext(); // a picture shown
        std::multiset<std::string> toCome;
        for (const int index : list.shuffleBag)
            toCome.insert(list.entries.at(std::size_t(index))->fullPath);
        const std::vector<ConfigEntry*> before = list.entries;
        const std::uint64_t generation = list.Generation();

        c.change(tree);
        std::vector<std::string> reported;
        for (const std::string& path : c.reported)
            reported.push_back(path.empty() ? library : library + "/" + path);
        ListRescan rescan;
        rescan.AddChanges(list, reported, SortByPath);
        rescan.Start();
        rescan.Wait();
        ASSERT_TRUE(rescan.TakeInto(0, list));
        // A new generation once entries came or went; a file found again changes no index.
        EXPECT_EQ(list.Generation() != generation, list.entries != before);

        ZkConfigEntryManager whole;
        setUp(whole);
        whole.Rescan(true);
        SortByPath(whole);
        EXPECT_EQ(Paths(list), Paths(whole));
        for (std::size_t i = 0; i < std::min(list.entries.size(), whole.entries.size()); ++i)
            EXPECT_EQ(list.entries[i]->GetName(), whole.entries[i]->GetName()) << i;
        EXPECT_EQ(list.folderScripts, whole.folderScripts);

        // Each entry kept is the very entry it was (none for a whole rescan), where the mapping says.
        const EntryMapping* mapping = rescan.Mapping(0);
        ASSERT_NE(mapping, nullptr);
        const auto atChange = [&](const std::string& path) {
            return std::any_of(reported.begin(), reported.end(), [&](const std::string& place) {
                return path == place || path.rfind(place + "/", 0) == 0;
            });
        };
        for (std::size_t old = 0; old < before.size(); ++old) {
            const int now = mapping->NewIndexOf(int(old));
            if (atChange(before[old]->fullPath) || c.whole) {
                if (now >= 0) {
                    EXPECT_EQ(list.entries.at(std::size_t(now))->fullPath, before[old]->fullPath);
                }
                continue;
            }
            ASSERT_GE(now, 0) << before[old]->fullPath;
            EXPECT_EQ(list.entries.at(std::size_t(now)), before[old]) << before[old]->fullPath;
        }
        // The pictures to come are still to come, but for those gone; new ones join them.
        std::multiset<std::string> carried;
        for (const int index : list.shuffleBag)
            carried.insert(list.entries.at(std::size_t(index))->fullPath);
        for (const ConfigEntry* entry : list.entries) {
            const bool wasThere = std::any_of(before.begin(), before.end(),
                                              [&](const ConfigEntry* b) { return b->fullPath == entry->fullPath; });
            EXPECT_EQ(carried.count(entry->fullPath), wasThere ? toCome.count(entry->fullPath) : 1u) << entry->fullPath;
        }
        EXPECT_EQ(carried.size(), std::size_t(std::count_if(carried.begin(), carried.end(), [&](const std::string& p) {
                      return std::any_of(list.entries.begin(), list.entries.end(),
                                         [&](const ConfigEntry* e) { return e->fullPath == p; });
                  })));
        rescan.Release();
    }
}

// What the folder watch saw, noted for the next rescan: each place once, none below one noted
// before, and past the most places, "anything may have changed".
TEST(ListChanges, ChangedPlacesAreNotedOnceAndTooManyMeanAnything)
{
    ChangedPlaces places;
    EXPECT_TRUE(places.Empty());
    for (const char* path : {"/lib/A", "/lib/A/a.jpg", "/lib/A/Sub/b.png", "/lib/B/c.jpg", "/lib/B/c.jpg", "/lib/AB"})
        places.Note(path);
    std::vector<std::string> taken = places.Take();
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<std::string>{"/lib/A", "/lib/AB", "/lib/B/c.jpg"}));
    EXPECT_TRUE(places.Empty());

    places.Note("/lib/Books/Sayings/own.png");
    EXPECT_TRUE(places.AnyMeets({"/elsewhere", "/lib/Books/Sayings/"}));
    EXPECT_FALSE(places.AnyMeets({"/lib/Books/Say", "/lib/Books/Other"}));
    places.Take();
    places.Note("/lib/Books");
    EXPECT_TRUE(places.AnyMeets({"/lib/Books/Sayings"})); // a folder that holds a book's pictures

    for (std::size_t i = 0; i <= ChangedPlaces::kMostPlaces; ++i)
        places.Note("/lib/p" + std::to_string(i) + ".jpg");
    EXPECT_TRUE(places.Anything());
    EXPECT_TRUE(places.AnyMeets({"/anywhere"}));
    EXPECT_TRUE(places.Take().empty());
    EXPECT_FALSE(places.Anything());
}

// Pictures new to a list, whether a whole rescan or a rescan at the changed paths found them, join
// the pass at places drawn evenly from the pictures still to come: not all next, nor all last.
TEST(ListChanges, NewPicturesJoinThePassAtRandomPlaces)
{
    vl::test::SeedRandomForTest(47);
    const auto picture = [](int number) {
        return "/pics/p" + std::string(number < 10 ? "0" : "") + std::to_string(number) + ".png";
    };
    const std::string added = "/pics/p10a.png"; // sorts among the others
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "a whole rescan" : "a rescan at the changed path");
        std::vector<double> places(11, 0.0);
        const int tries = 1100;
        for (int t = 0; t < tries; ++t) {
            ZkConfigEntryManager list;
            list.markDuplicates = false;
            for (int p = 0; p < 20; ++p)
                list.entries.push_back(new ConfigEntry(picture(p), ""));
            list.MakeKeys();
            for (int k = 0; k < 10; ++k)
                list.TakeNext(); // ten pictures still to come
            int now = -1;
            if (whole) {
                ZkConfigEntryManager rescanned;
                for (int p = 0; p < 20; ++p)
                    rescanned.entries.push_back(new ConfigEntry(picture(p), ""));
                rescanned.entries.insert(rescanned.entries.begin() + 11, new ConfigEntry(added, ""));
                rescanned.MakeKeys();
                rescanned.CarryShuffleBag(list.shuffleBag, MapEntries(*list.Keys(), *rescanned.Keys()));
                list.shuffleBag = rescanned.shuffleBag;
                now = 11;
            } else {
                ZkConfigEntryManager found;
                found.entries.push_back(new ConfigEntry(added, ""));
                list.ApplyChangedPaths({added}, found);
                now = 11;
                ASSERT_EQ(list.entries.at(11)->fullPath, added);
            }
            ASSERT_EQ(list.shuffleBag.size(), 11u);
            const auto at = std::find(list.shuffleBag.begin(), list.shuffleBag.end(), now);
            ASSERT_NE(at, list.shuffleBag.end());
            ++places[std::size_t(at - list.shuffleBag.begin())];
        }
        EXPECT_LT(vl::test::ChiSquareZ(places, tries / 11.0, 10), 4.0);
    }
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
