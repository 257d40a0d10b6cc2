// The book page of the options dialog over a real book manager and book folder.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTextEdit>
#include <fstream>

#include "collections/book_manager.h"
#include "shell/optionsform.h"
#include "tests/shell/options_fakes.h"
#include "tests/support/temp_folder.h"

namespace {

// Each test gets a fresh temp folder holding a Books subfolder of four text files, a real
// ZkBookManager rooted at that folder, and a form wired to the scripted dialogs and the manager.
class BookPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The first line of this file is a header whose pipe-separated fields give the list title,
        // the description and the web page that later tests expect to see.
        folder.Write(
            "Books/a_great.txt",
            "QzQuoteFile|Great Minds|Sayings of the wise|x|https://example.org/great\r\none\r\ntwo\r\nthree\r\n");
        // This file has no header line, so the list shows its file name instead of a title.
        folder.Write("Books/b_plain.txt", "first\r\nsecond\r\n");
        // The last header field here is a file address, not a web page; ShellActionsOnTheBook
        // expects it never to be launched.
        folder.Write("Books/c_local.txt", "QzQuoteFile|Local Page|meta|u|file:///etc/passwd\r\nq\r\n");
        // The tests expect three entries after the rescan, so this file is not listed as a book.
        folder.Write("Books/readme.txt", "not a book\r\n");
        books.rootFolder = folder.Path();
        form.dialogs = &dialogs;
        form.books = &books;
        // The rescan reads the folder named in EditBookDir, so the text must be set before the
        // call.
        form.EditBookDir->setText(QString::fromStdString(folder / "Books"));
        // The rescan fills books.entries and CheckListBoxBooks; every test's rows, selections and
        // check states start from this list.
        form.RescanBookDirectoryItemClick();
    }

    // Item texts in row order, so a test can compare the whole list in one assertion.
    QStringList ListTexts() const
    {
        QStringList texts;
        for (int i = 0; i < form.CheckListBoxBooks->count(); ++i)
            texts << form.CheckListBoxBooks->item(i)->text();
        return texts;
    }

    vl::test::TempFolder folder;
    ZkBookManager books;
    ScriptedDialogs dialogs;
    // Declared last, so it is destroyed first, while the dialogs and the manager it points to
    // still exist.
    TOptionsForm form;
};

} // namespace

TEST_F(BookPageTest, ListFollowsTheEntriesWithTitlesElseNames)
{
    ASSERT_EQ(books.entries.size(), 3u);
    // Rows follow file-name order (a_, b_, c_). Headed books show their title, and the plain one
    // shows its file name.
    EXPECT_EQ(ListTexts(), (QStringList{"Great Minds", "b_plain.txt", "Local Page"}));
    // No names are disabled yet, so every row starts checked.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(form.CheckListBoxBooks->item(i)->checkState(), Qt::Checked);
    // ListBooksOnce fills the list only while booksListed is false. Clearing the flag makes the
    // first call refill three rows, and the flag it sets makes the second call leave the cleared
    // list empty.
    form.booksListed = false;
    form.CheckListBoxBooks->clear();
    form.ListBooksOnce();
    EXPECT_EQ(form.CheckListBoxBooks->count(), 3);
    form.CheckListBoxBooks->clear();
    form.ListBooksOnce(); // only once
    EXPECT_EQ(form.CheckListBoxBooks->count(), 0);
}

TEST_F(BookPageTest, ClickShowsInfoAndCountsFirst)
{
    // With the count reset to -1 and the quotes dropped, selecting row 0 has to count the three
    // quote lines again, and the info then reports the book as on disk.
    books.entries[0]->store.quoteCount = -1;
    books.entries[0]->store.DropQuotes();
    form.CheckListBoxBooks->setCurrentRow(0);
    // Info layout: title and count on the first line, then the web page, then the description.
    EXPECT_EQ(form.RichEditBookInfo->toPlainText(),
              "Great Minds (3 entries) - on disk\nhttps://example.org/great\nSayings of the wise");
    // Row 1 still holds its quotes in memory, so its info reports it as cached.
    form.CheckListBoxBooks->setCurrentRow(1);
    EXPECT_TRUE(form.RichEditBookInfo->toPlainText().startsWith("b_plain.txt (2 entries) - cached\n"));
}

TEST_F(BookPageTest, UncheckingDisablesByListName)
{
    // Cleared first, so the check after unchecking proves that the uncheck set it.
    books.needsPrepare = false;
    // The disabled name is the row's list text, which is the file name for a book without a
    // header.
    form.CheckListBoxBooks->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(form.MemoDisabledBooks->lines(), QStringList{"b_plain.txt"});
    EXPECT_EQ(books.disabledNames, std::vector<std::string>{"b_plain.txt"});
    EXPECT_TRUE(books.needsPrepare);
    form.CheckListBoxBooks->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(form.MemoDisabledBooks->lines().isEmpty());
    EXPECT_TRUE(books.disabledNames.empty());

    // Loading takes the memo's lines as they are, and the rescan lists them unchecked.
    form.MemoDisabledBooks->setLines({"Great Minds", "", "Great Minds"});
    // Three memo lines become two names: the empty line is kept and the repeated title is taken
    // once.
    form.LoadDisabledBooks();
    EXPECT_EQ(books.disabledNames, (std::vector<std::string>{"Great Minds", ""}));
    // The rescan unchecks the row whose title matches a disabled name, so row 0 is unchecked and
    // row 1 stays checked.
    form.RescanBookDirectoryItemClick();
    EXPECT_EQ(form.CheckListBoxBooks->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.CheckListBoxBooks->item(1)->checkState(), Qt::Checked);
}

TEST_F(BookPageTest, ExportAsksForAFileAndWritesTheBook)
{
    form.CheckListBoxBooks->setCurrentRow(0);
    const std::string target = folder / "out.txt";
    // The queued answer is returned as the chosen file name when the save dialog runs.
    dialogs.answers = {QString::fromStdString(target)};
    form.MenuItemExportMultilinePercentsClick();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    const FileDialogRequest& request = dialogs.fileRequests[0];
    // The offered name is "exported_" plus the book's file name, and the title uses its list
    // title.
    EXPECT_EQ(request.fileName, "exported_a_great.txt");
    EXPECT_EQ(request.title, "Export Great Minds as..");
    EXPECT_EQ(request.filter, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
    EXPECT_EQ(request.defaultExt, ".txt");
    std::ifstream in(target, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    // Multiline-percent export writes each quote followed by a line holding "%", all lines ending
    // in CR LF.
    EXPECT_EQ(written, "one\r\n%\r\ntwo\r\n%\r\nthree\r\n%\r\n");

    // Row -1 clears the selection, so the export returns without opening a dialog and the request
    // count stays at one.
    form.CheckListBoxBooks->setCurrentRow(-1);
    form.MenuItemExportSingleLinesClick(); // nothing selected: no dialog
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
}

TEST_F(BookPageTest, ShellActionsOnTheBook)
{
    // While this object lives, launches are recorded and nothing is opened.
    RecordingLauncher launcher;
    form.CheckListBoxBooks->setCurrentRow(0);
    form.EditThisBookItemClick();
    form.VisitWebpageforBookItemClick();
    form.CheckListBoxBooks->setCurrentRow(2);
    form.VisitWebpageforBookItemClick(); // a file address from the book: refused
    form.CheckListBoxBooks->setCurrentRow(1);
    form.VisitWebpageforBookItemClick(); // no web page
    // Only two launches are expected: the book file as a file URL from the edit action, and the
    // web page of row 0.
    EXPECT_EQ(launcher.launched,
              (QStringList{QUrl::fromLocalFile(QString::fromStdString(folder / "Books/a_great.txt")).toString(),
                           "https://example.org/great"}));
}

TEST_F(BookPageTest, BrowsingForTheBookFolderRescans)
{
    // MakeFolder returns the path of the new folder, which is then queued as the browse answer.
    const std::string other = folder.MakeFolder("Other");
    folder.Write("Other/only.txt", "x\r\n");
    dialogs.answers = {QString::fromStdString(other)};
    form.ButtonBrowseBookDirClick();
    EXPECT_EQ(dialogs.browseTitles, QStringList{"Browse for Book/Quote Folder.."});
    // The browse dialog starts at the folder currently in EditBookDir.
    EXPECT_EQ(dialogs.browseStarts, QStringList{QString::fromStdString(folder / "Books")});
    EXPECT_EQ(form.EditBookDir->text(), QString::fromStdString(other));
    // Accepting a folder replaces the edit text and rescans, so only the new folder's single file
    // is listed.
    EXPECT_EQ(ListTexts(), QStringList{"only.txt"});

    folder.Write("Other/second.txt", "y\r\n");
    dialogs.answers = {QString::fromStdString(other)}; // the same folder again still rescans
    form.ButtonBrowseBookDirClick();
    EXPECT_EQ(ListTexts(), (QStringList{"only.txt", "second.txt"}));
    // The answer queue is now empty, so the dialog returns an empty string, which counts as a
    // cancel.
    form.ButtonBrowseBookDirClick(); // cancelled: nothing changes
    EXPECT_EQ(form.EditBookDir->text(), QString::fromStdString(other));
}
