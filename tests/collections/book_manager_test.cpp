/*
 * Tests of the quote book manager: which files a rescan of the listed folders takes as books, how
 * a folder list is resolved against the root, books disabled by title or name, the text shown for
 * a quote, and how quote numbers and books are drawn at random. Most tests write a small tree,
 * call SetFolders and then RescanBooks, and check the entries, counts and picture folders that
 * result. The random tests seed the generator first, so their expected numbers hold only for the
 * draws those seeds give.
 */
#include "collections/book_manager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/test_seed.h"
#include "utility/zk_random.h"

namespace {

using vl::test::TempFolder;

std::vector<std::string> BookPaths(const ZkBookManager& books, const std::string& root)
{
    std::vector<std::string> paths;
    for (const ConfigEntryBook* book : books.entries)
        paths.push_back(book->GetFullPath().substr(root.size() + 1));
    return paths;
}

// Lets ZK_RandomInt seed itself once, so that later seeds in a test stay in force.
class BookFolderTest : public ::testing::Test
{
protected:
    // Four books in four formats (titled quote text, plain text, quote pages, subtitles), two
    // files kept out by their readme or credits name whatever its case, and three pictures, two of
    // them under sub. The root is the temporary folder, so a relative folder list resolves beneath
    // it.
    void SetUp() override
    {
        tree.Write("Books/a.txt", "QzQuoteFile|Same Title\na1\na2\n");
        tree.Write("Books/Readme.TXT", "not a book\n");
        tree.Write("Books/CREDITS.txt", "not a book\n");
        // Kept as a book: only the names readme and credits themselves are left out, not names
        // that merely contain them.
        tree.Write("Books/myreadme.txt", "m1\n");
        tree.Write("Books/sub/b.xwqs",
                   "<ArrayOfQuotePage><QuotePage><Items><SelectableQuote><Text>b1</Text></SelectableQuote>"
                   "</Items></QuotePage></ArrayOfQuotePage>");
        tree.Write("Books/sub/c.srt", "1\n00:00:01,000 --> 00:00:02,000\nc1\n\n2\n00:00:03,000 --> 00:00:04,000\nc2\n");
        tree.Write("Books/sub/pic.jpg", "");
        tree.Write("Books/sub/deeper/pic.png", "");
        tree.Write("Books/top.bmp", "");
        books.rootFolder = tree.Path();
    }
    TempFolder tree;
    ZkBookManager books;
};

TEST_F(BookFolderTest, RescanFindsBooksButNotReadmeOrCredits)
{
    books.SetFolders("Books");
    books.RescanBooks();
    EXPECT_EQ(books.GetFolders(), tree / "Books");
    EXPECT_EQ(BookPaths(books, tree / "Books"),
              (std::vector<std::string>{"a.txt", "myreadme.txt", "sub/b.xwqs", "sub/c.srt"}));
    // The title comes from the text after QzQuoteFile| on the first line; a book without that line
    // takes its file name as its title.
    EXPECT_EQ(books.entries[0]->store.GetTitle(), "Same Title");
    EXPECT_EQ(books.entries[1]->store.GetTitle(), "myreadme.txt");
    // 2 quotes in a.txt, 1 in myreadme.txt, 1 in b.xwqs and 2 in c.srt make 6.
    EXPECT_EQ(books.totalQuotes, 6);
    EXPECT_FALSE(books.needsPrepare);
    for (const ConfigEntryBook* book : books.entries)
        EXPECT_TRUE(book->store.keepInMemory);
    // A book directly in the one listed folder has no pictures of its own; one in a subfolder
    // has those of its subfolder tree.
    EXPECT_EQ(books.entries[0]->GetImageCount(), 0);
    EXPECT_EQ(books.entries[2]->GetImageCount(), 2);
    EXPECT_EQ(books.entries[2]->GetImageFolders(), tree / "Books/sub");
    // Only the two books in sub add their folder, once each and with the repeat kept; the two
    // books directly in Books add nothing.
    EXPECT_EQ(books.GetBookImageFolders(), tree / "Books/sub|" + tree / "Books/sub");
    // Gives 4 here, with four books found and none disabled.
    EXPECT_EQ(books.PrepareBooks(), 4);
}

TEST_F(BookFolderTest, TwoListedFoldersGiveEveryBookItsOwnPictures)
{
    tree.Write("More/d.txt", "d1\n");
    books.SetFolders(tree / "Books|" + tree / "More");
    books.RescanBooks();
    ASSERT_EQ(books.entries.size(), 5u);
    // With two folders listed, 3 counts top.bmp and the two pictures under sub; More holds no
    // pictures, so its book gets none.
    EXPECT_EQ(books.entries[0]->GetImageCount(), 3); // everything under Books
    EXPECT_EQ(books.entries[4]->GetImageCount(), 0);
}

TEST_F(BookFolderTest, FolderResolution)
{
    struct Case
    {
        std::string list;
        std::string resolved;
    };
    // A name, with or without a leading separator, resolves under rootFolder; a full path stays as
    // it is, and so does a name with no such folder under the root.
    const Case cases[] = {
        {"/Books", tree / "Books"}, // a default that begins with a separator
        {"Books", tree / "Books"},  {tree / "Books", tree / "Books"}, {"/x|/y", "/x|/y"}, // a list is never resolved
        {"Nowhere", "Nowhere"},
    };
    for (const Case& c : cases) {
        books.folders = c.list;
        books.ResolveBookFolders();
        EXPECT_EQ(books.folders, c.resolved) << c.list;
    }
}

TEST_F(BookFolderTest, DisabledBooksByTitleOrName)
{
    tree.Write("Books/twin.txt", "QzQuoteFile|Same Title\nt1\n");
    tree.Write("Books/untitled.txt", "QzQuoteFile||meta\nu1\n");
    books.SetFolders(tree / "Books");
    books.RescanBooks();
    // Adding the same name twice keeps it once, so three names remain. The names are compared with
    // case, so same title matches nothing. One title disables both a.txt and twin.txt;
    // untitled.txt has an empty title, so it is disabled by its name.
    books.AddDisabledName("Same Title");
    books.AddDisabledName("Same Title");
    books.AddDisabledName("myreadme.txt");
    books.AddDisabledName("untitled");
    EXPECT_EQ(books.disabledNames.size(), 3u);
    EXPECT_FALSE(books.IsDisabledName("same title"));
    books.PrepareBooks();
    std::vector<std::string> enabled;
    for (ConfigEntryBook* book : books.entries)
        if (book->IsEnabled())
            enabled.push_back(book->GetName());
    EXPECT_EQ(enabled, (std::vector<std::string>{"sub/b", "sub/c"}));
    // Only sub/b and sub/c remain enabled: b1 plus c1 and c2 make 3.
    EXPECT_EQ(books.totalQuotes, 3);
    // A disabled book keeps the count of its last read and holds no quotes.
    const ConfigEntryBook* a = books.entries[0];
    EXPECT_FALSE(a->store.keepInMemory);
    EXPECT_EQ(a->store.quoteCount, 2);
    EXPECT_TRUE(a->store.quotes.empty());
    EXPECT_EQ(books.GetBookImageFolders(), tree / "Books/sub|" + tree / "Books/sub");

    BookStore* store = nullptr;
    ConfigEntryBook* book = nullptr;
    // Numbers run through the enabled books in order: 0 is b1, 1 is c1, 2 is c2. Number 3 is past
    // the end and gives an empty text, with both out-parameters set to null.
    EXPECT_EQ(books.GetQuoteByNumber(0, store, book), "b1");
    EXPECT_EQ(books.GetQuoteByNumber(2, store, book), "c2");
    EXPECT_EQ(book, books.entries.back());
    EXPECT_EQ(store, &books.entries.back()->store);
    EXPECT_EQ(books.GetQuoteByNumber(3, store, book), "");
    EXPECT_EQ(book, nullptr);
    EXPECT_EQ(store, nullptr);
}

TEST(BookManager, NoQuotesAtAll)
{
    ZkBookManager books;
    // The out-parameters start as non-null dummies, never dereferenced, so that the test sees the
    // call itself write null into them.
    BookStore* store = reinterpret_cast<BookStore*>(1);
    ConfigEntryBook* book = reinterpret_cast<ConfigEntryBook*>(1);
    EXPECT_EQ(books.GetRandomQuote(store, book), "No quotes found.");
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(book, nullptr);
    EXPECT_EQ(books.PickRandomBook(), nullptr);
    EXPECT_EQ(books.GetBookImageFolders(), "");
}

TEST(BookManager, ShownText)
{
    // A backslash-n becomes CR LF, a doubled backslash becomes one backslash (so a doubled
    // backslash before n leaves a literal backslash-n), and a backslash-t becomes three spaces.
    EXPECT_EQ(ZkBookManager::FormatQuoteText("a\\nb\\\\nc\\tx\\\\\\\\y"), "a\r\nb\\nc   x\\\\y");
    EXPECT_EQ(ZkBookManager::FormatQuoteText("plain"), "plain");
}

TEST(BookManager, BookEntriesAndRefresh)
{
    TempFolder tree;
    ZkBookManager books;
    books.folders = tree.Path();
    // A readme or credits name is refused in any case and in any folder, and null is returned.
    EXPECT_EQ(books.AddBookEntry(tree / "README.TXT", nullptr), nullptr);
    EXPECT_EQ(books.AddBookEntry(tree / "x/credits.txt", nullptr), nullptr);
    const std::string path = tree.Write("x/a.txt", "one\n");
    ConfigEntryBook* first = books.AddBookEntry(path, nullptr);
    ASSERT_NE(first, nullptr);
    // The name is the path relative to the folder list, without the extension.
    EXPECT_EQ(first->GetName(), "x/a");
    EXPECT_EQ(first->GetFolder(), tree / "x");
    // Adding the same path again gives a second entry, marked as a duplicate name.
    EXPECT_TRUE(books.AddBookEntry(path, nullptr)->duplicateName);

    // Once loaded into memory, the book is reread by Refresh and keeps its quotes in memory: the
    // count becomes 2.
    first->store.EnsureLoaded(true);
    tree.Write("x/a.txt", "one\ntwo\n");
    first->Refresh();
    EXPECT_EQ(first->store.quoteCount, 2);
    EXPECT_TRUE(first->store.keepInMemory);
    books.entries[1]->Refresh(); // on disk: stays there
    EXPECT_FALSE(books.entries[1]->store.keepInMemory);

    // A default book has an empty path and folder, and its picture list does not mark duplicates;
    // the image folder list is kept as written, trailing separator included.
    ConfigEntryBook empty;
    EXPECT_EQ(empty.GetFullPath(), "");
    EXPECT_EQ(empty.GetFolder(), "");
    EXPECT_FALSE(empty.images->markDuplicates);
    empty.SetImageFolders("/a/|/b");
    EXPECT_EQ(empty.GetImageFolders(), "/a/|/b");
}

// A book of `count` numbered one-line quotes.
std::string WriteNumberedBook(const TempFolder& tree, int count)
{
    // Lines q0 up to q(count-1), so quote number n reads qn.
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "q" + std::to_string(i) + "\n";
    return tree.Write("numbers.txt", lines);
}

TEST(BookManagerRandom, QuoteNumbersFromOneOrTwoDraws)
{
    // Worked by hand from the generator's draws: seed 99 gives 11763, 25890; seed 7 gives
    // 31604, 10557; seed 123456 gives 16176, 9314. Up to 32768 quotes one draw r gives
    // floor(((total - 1) x r + 16384) / 32768); above, two draws give the 30 bits
    // (r1 << 15 | r2), scaled onto the quotes: bits x total >> 30.
    struct Case
    {
        int total;
        std::uint32_t seed;
        int expected;
    };
    // For instance, total 1000 with seed 99 gives floor((999 x 11763 + 16384) / 32768) =
    // floor(11767621 / 32768) = 359.
    const Case cases[] = {
        {1, 99, 0},         {3, 99, 1},         {1000, 99, 359},
        {1000, 7, 964},     {32768, 7, 31603},  {32768, 123456, 16176},
        {32769, 7, 31605},  {32769, 99, 11764}, {100000, 99, 35900},
        {100000, 7, 96448},
    };
    for (const Case& c : cases) {
        vl::test::SeedRandomForTest(c.seed);
        EXPECT_EQ(ZkBookManager::DrawQuoteNumber(c.total), c.expected) << c.total << " seed " << c.seed;
    }
}

TEST(BookManagerRandom, LargeBooksReachEveryQuote)
{
    constexpr int kTotal = 100000;
    vl::test::SeedRandomForTest(2024);
    std::set<int> seen;
    for (int i = 0; i < 400000; ++i) {
        const int n = ZkBookManager::DrawQuoteNumber(kTotal);
        ASSERT_GE(n, 0);
        ASSERT_LT(n, kTotal);
        seen.insert(n);
    }
    // One 15-bit draw could give at most 32768 different quotes.
    EXPECT_GT(seen.size(), 95000u);

    TempFolder tree;
    ZkBookManager books;
    books.SetFolders(tree.Path());
    WriteNumberedBook(tree, kTotal);
    books.RescanBooks();
    ASSERT_EQ(books.totalQuotes, kTotal);
    // Seeds 7 and 8 draw 31604, 10557 and 31389, 21409: quotes 96448 and 95793 (worked by hand).
    for (const auto& [seed, expected] : {std::pair{7u, 96448}, std::pair{8u, 95793}}) {
        vl::test::SeedRandomForTest(seed);
        BookStore* store = nullptr;
        ConfigEntryBook* book = nullptr;
        // One book holds all 100000 quotes, so the drawn number is the quote's index; seed 7 gives
        // 96448 here, as it does in the DrawQuoteNumber cases.
        EXPECT_EQ(books.GetRandomQuote(store, book), "q" + std::to_string(expected));
        EXPECT_EQ(book, books.entries[0]);
    }
}

TEST(BookManagerRandom, PickRandomBookAmongEnabled)
{
    TempFolder tree;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        tree.Write(name, "q\n");
    ZkBookManager books;
    books.SetFolders(tree.Path());
    books.RescanBooks();
    // Three books of one quote each: 200 picks reach all three of them. Once every store is
    // disabled, no book is picked, as with no books at all.
    std::set<ConfigEntryBook*> picked;
    for (int i = 0; i < 200; ++i)
        picked.insert(books.PickRandomBook());
    EXPECT_EQ(picked.size(), 3u);
    for (ConfigEntryBook* book : books.entries)
        book->store.enabled = false;
    EXPECT_EQ(books.PickRandomBook(), nullptr);
}

} // namespace
