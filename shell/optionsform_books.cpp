// The book page of the options dialog: the book list, its check marks (the disabled books), the
// book information, rescans, export and the shell actions on a book.
#include <QListWidget>
#include <QTextEdit>

#include "collections/book_manager.h"
#include "platform/controls/dialog_runner.h"
#include "platform/qt_strings.h"
#include "platform/shell_open.h"
#include "shell/optionsform.h"

namespace {

// The name a book is listed and disabled under: its title, else its entry name.
std::string BookListName(ConfigEntryBook* book)
{
    // A book without a title falls back to its entry name, so its row is never blank and
    // StoreDisabledBooks still has a name to record.
    const std::string title = book->store.GetTitle();
    return title.empty() ? book->GetName() : title;
}

} // namespace

void TOptionsForm::ListBooksOnce()
{
    // Repeated calls keep whatever check marks the user has changed since the first fill.
    if (booksListed)
        return;
    booksListed = true;
    FillBookList();
}

void TOptionsForm::FillBookList()
{
    // Raised before clear() and the setCheckState calls so that CheckListBoxBooksClickCheck
    // ignores the changes this refill makes.
    fillingBookList = true;
    CheckListBoxBooks->clear();
    if (books) {
        for (ConfigEntryBook* book : books->entries) {
            auto* item = new QListWidgetItem(book ? vl::ToQString(BookListName(book)) : QString(), CheckListBoxBooks);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            // For example, a store with enabled false shows unchecked, so the next
            // StoreDisabledBooks records it as disabled again.
            item->setCheckState(book && book->store.enabled ? Qt::Checked : Qt::Unchecked);
        }
    }
    fillingBookList = false;
}

BookStore* TOptionsForm::GetSelectedBook() const
{
    const int row = CheckListBoxBooks->currentRow();
    // The bounds check covers no selection (-1) and a list longer than entries.
    if (!books || row < 0 || row >= static_cast<int>(books->entries.size()))
        return nullptr;
    ConfigEntryBook* book = books->entries[static_cast<size_t>(row)];
    return book ? &book->store : nullptr;
}

void TOptionsForm::RescanBookFolders()
{
    if (!books)
        return;
    books->SetFolders(vl::ToStdString(EditBookDir->text()));
    books->RescanBooks();
}

void TOptionsForm::StoreDisabledBooks()
{
    if (!books)
        return;
    // Rebuilt from scratch, so a row that has been checked again drops out of the set.
    books->disabledNames.clear();
    QStringList disabled;
    for (int i = 0; i < CheckListBoxBooks->count(); ++i) {
        QListWidgetItem* item = CheckListBoxBooks->item(i);
        // Example: rows A checked and B and C unchecked give disabled names B and C and a memo of
        // two lines.
        if (item->checkState() == Qt::Checked)
            continue;
        books->AddDisabledName(vl::ToStdString(item->text()));
        disabled << item->text();
    }
    MemoDisabledBooks->setLines(disabled);
}

void TOptionsForm::LoadDisabledBooks()
{
    if (!books)
        return;
    books->disabledNames.clear();
    for (const QString& line : MemoDisabledBooks->lines())
        books->AddDisabledName(vl::ToStdString(line));
}

void TOptionsForm::ExportSelectedBook(bool multiLine, const QString& separator)
{
    BookStore* book = GetSelectedBook();
    if (!book)
        return;
    const std::string path = book->GetPath();
    FileDialogRequest request;
    request.save = true;
    // Takes the part of the path after its last slash. With no slash, find_last_of returns npos
    // and npos + 1 wraps to 0, so the whole path is used; books/quotes.txt becomes
    // exported_quotes.txt.
    request.fileName = QStringLiteral("exported_") + vl::ToQString(path.substr(path.find_last_of('/') + 1));
    request.filter = QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
    request.title = QStringLiteral("Export ") + vl::ToQString(book->GetTitle()) + QStringLiteral(" as..");
    request.defaultExt = QStringLiteral(".txt");
    const QString chosen = dialogs->RunFileDialog(this, request);
    if (!chosen.isEmpty())
        book->ExportToFile(vl::ToStdString(chosen), multiLine, vl::ToStdString(separator));
}

void TOptionsForm::RescanBookDirectoryItemClick()
{
    RescanBookFolders();
    FillBookList();
}

void TOptionsForm::ButtonBrowseBookDirClick()
{
    const QString start = books ? vl::ToQString(books->GetFolders()) : QString();
    const QString folder = BrowseForFolder(QStringLiteral("Browse for Book/Quote Folder.."), start);
    if (folder.isEmpty())
        return;
    EditBookDir->setText(folder);
    RescanBookDirectoryItemClick();
}

void TOptionsForm::CheckListBoxBooksClick()
{
    RichEditBookInfo->clear();
    BookStore* book = GetSelectedBook();
    if (!book)
        return;
    // A count of -1 makes the book load its file first, so the line below shows a count read from
    // the file.
    if (book->quoteCount == -1)
        book->LoadFile(book->GetPath(), false, true);
    // For example, a cached book titled Proverbs with 120 entries shows "Proverbs (120 entries) -
    // cached", followed by the header field and the meta info on their own lines.
    const std::string first = book->GetTitle() + " (" + std::to_string(book->quoteCount) + " entries)" +
                              (book->keepInMemory ? " - cached" : " - on disk");
    RichEditBookInfo->setPlainText(vl::ToQString(first) + QLatin1Char('\n') + vl::ToQString(book->extraHeaderField) +
                                   QLatin1Char('\n') + vl::ToQString(book->metaInfo));
}

void TOptionsForm::TabSheetBooksShow()
{
    CheckListBoxBooksClick();
}

void TOptionsForm::CheckListBoxBooksClickCheck()
{
    if (fillingBookList || !books)
        return;
    StoreDisabledBooks();
    books->needsPrepare = true;
}

void TOptionsForm::EditThisBookItemClick()
{
    if (BookStore* book = GetSelectedBook())
        vl::ShellOpenDocument(vl::ToQString(book->GetPath()));
}

void TOptionsForm::VisitWebpageforBookItemClick()
{
    BookStore* book = GetSelectedBook();
    // The address comes from the book file: only http and https pages are opened.
    if (book && !book->extraHeaderField.empty())
        vl::ShellOpenWebPage(vl::ToQString(book->extraHeaderField));
}

void TOptionsForm::MenuItemExportMultilinePercentsClick()
{
    // The two export items differ only in multiLine and the separator they pass along.
    ExportSelectedBook(true, QStringLiteral("\n%\n"));
}

void TOptionsForm::MenuItemExportSingleLinesClick()
{
    ExportSelectedBook(false, QStringLiteral("\n"));
}
