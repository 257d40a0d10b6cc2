// The book page of the options dialog: the book list, its check marks (the disabled books), the
// book information, rescans, export and the shell actions on a book.
#include <QListWidget>
#include <QTextEdit>

#include "shell/optionsform.h"

void TOptionsForm::ListBooksOnce()
{
    if (booksListed)
        return;
    booksListed = true;
    FillBookList();
}

void TOptionsForm::FillBookList() {}
BookStore* TOptionsForm::GetSelectedBook() const { return nullptr; }
void TOptionsForm::RescanBookFolders() {}
void TOptionsForm::StoreDisabledBooks() {}
void TOptionsForm::LoadDisabledBooks() {}
void TOptionsForm::ExportSelectedBook(bool, const QString&) {}
void TOptionsForm::RescanBookDirectoryItemClick()
{
    RescanBookFolders();
    FillBookList();
}
void TOptionsForm::ButtonBrowseBookDirClick() {}
void TOptionsForm::CheckListBoxBooksClick() {}
void TOptionsForm::TabSheetBooksShow() { CheckListBoxBooksClick(); }
void TOptionsForm::CheckListBoxBooksClickCheck() {}
void TOptionsForm::EditThisBookItemClick() {}
void TOptionsForm::VisitWebpageforBookItemClick() {}
void TOptionsForm::MenuItemExportMultilinePercentsClick() { ExportSelectedBook(true, QStringLiteral("\n%\n")); }
void TOptionsForm::MenuItemExportSingleLinesClick() { ExportSelectedBook(false, QStringLiteral("\n")); }
