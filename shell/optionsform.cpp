// The options dialog's window, its showing and closing, and the handlers that are not about books.
#include "shell/optionsform.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

#include "platform/controls/dialog_runner.h"
#include "platform/controls/folder_drop_target.h"
#include "platform/message_box.h"
#include "platform/qt_strings.h"
#include "platform/shell_open.h"
#include "shell/options_main_link.h"
#include "shell/options_tree_connector.h"
#include "shell/prop_saver.h"
#include "shell/settings_ini.h"
#include "shell/settings_table.h"

// Other files, such as the cell fonts and the start-up reading, dereference this without a check,
// so it must be set before they run.
TOptionsForm* OptionsForm = nullptr;

namespace {

const char* const kBuilderWebPage = "https://www.quazelworks.com/vistaloom/builder/";
// Pairs of description and pattern separated by '|', passed on to the dialog runner as they are.
const char* const kSettingsFilter = "Ini Settings Files (*.ini)|*.ini|All Files (*.*)|*.*";

QPushButton* MakeBarButton(const char* name, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Auto-default is off, so pressing Enter in a field does not trigger whichever bar button last
    // had focus.
    button->setAutoDefault(false);
    return button;
}

QString FormattingHelpText()
{
    // Each row pairs a field code with its description. The ranges use an en dash character, so
    // the strings are read as UTF-8.
    static const char* const fields[][2] = {
        {"%a", "Abbreviated weekday name"},
        {"%A", "Full weekday name"},
        {"%b", "Abbreviated month name"},
        {"%B", "Full month name"},
        {"%c", "Date and time representation appropriate for locale"},
        {"%d", "Day of month as decimal number (01 \u2013 31) [%e no leading 0]"},
        {"%H", "Hour in 24-hour format (00 \u2013 23)"},
        {"%I", "Hour in 12-hour format (01 \u2013 12)"},
        {"%l", "Hour in 12-hour format (1 \u2013 12 no leading space)"},
        {"%j", "Day of year as decimal number (001 \u2013 366)"},
        {"%m", "Month as decimal number (01 \u2013 12)"},
        {"%M", "Minute as decimal number (00 \u2013 59)"},
        {"%p", "Current locale's A.M./P.M. indicator for 12-hour clock"},
        {"%S", "Second as decimal number (00 \u2013 59)"},
        {"%U", "Week of year as decimal number, with Sunday as first day of week (00 \u2013 53)"},
        {"%w", "Weekday as decimal number (0 \u2013 6; Sunday is 0)"},
        {"%W", "Week of year as decimal number, with Monday as first day of week (00 \u2013 53)"},
        {"%x", "Date representation for current locale"},
        {"%X", "Time representation for current locale"},
        {"%y", "Year without century, as decimal number (00 \u2013 99)"},
        {"%Y", "Year with century, as decimal number"},
        {"%z", "Time-zone name (%Z for abbreviation)"},
    };
    // Each row becomes a line of two spaces, the code, a tab and the description, ending in CR LF.
    QString text = QStringLiteral("Fields for use in custom date format (from strftime function in c library):\r\n");
    for (const auto& field : fields)
        text += QStringLiteral("  ") + QString::fromUtf8(field[0]) + QLatin1Char('\t') + QString::fromUtf8(field[1]) +
                QStringLiteral("\r\n");
    return text;
}

} // namespace

QString DateFormattingHelpText()
{
    return FormattingHelpText();
}

// Every chooser in this file goes through dialogs, which starts out pointing at the real runner.
TOptionsForm::TOptionsForm(QWidget* owner) : QDialog(owner), dialogs(&RealDialogRunner())
{
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(QStringLiteral("Options and Preferences"));
    QFont design(QStringLiteral("Tahoma"));
    design.setPixelSize(11);
    setFont(design);
    // Set before any widget exists. The window is not yet visible here, so no show follows the
    // flag change.
    SetBorderStyle(BorderStyle::Dialog);
    BuildWindow();
    ConnectHandlers();
    // Created only after BuildWindow and ConnectHandlers, when every control exists.
    rsPropSaver = std::make_unique<PropSaver>(this, "Options.rsPropSaver", SettingsTable());
    // The starting height adds the menu bar's hint to 505, while the minimum counts the menu bar
    // inside the 505.
    resize(634, 505 + MainMenu1->sizeHint().height());
    setMinimumSize(634, 505);
}

TOptionsForm::~TOptionsForm() = default;

void TOptionsForm::BuildWindow()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    MenuItem_SaveSettings = File1->addAction(QStringLiteral("Backup Settings to.."));
    MenuItem_SaveSettings->setObjectName(QStringLiteral("MenuItem_SaveSettings"));
    MenuItem_RestoreSettings = File1->addAction(QStringLiteral("Restore Settings from.."));
    MenuItem_RestoreSettings->setObjectName(QStringLiteral("MenuItem_RestoreSettings"));

    OptionTreePanel = new QWidget(this);
    OptionTreePanel->setObjectName(QStringLiteral("OptionTreePanel"));
    OptionsTreeSplitter = new QSplitter(Qt::Horizontal, OptionTreePanel);
    OptionsTreeSplitter->setObjectName(QStringLiteral("OptionsTreeSplitter"));
    // Neither the tree nor the pages can be dragged to zero width.
    OptionsTreeSplitter->setChildrenCollapsible(false);
    OptionTreeTreeView = new TreeView(QStringLiteral("OptionTreeTreeView"), OptionsTreeSplitter);
    OptionTreeTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    OptionTreeTreeView->setRootIsDecorated(false);
    RightHandPanel = new QWidget(OptionsTreeSplitter);
    RightHandPanel->setObjectName(QStringLiteral("RightHandPanel"));
    PageControlPanel = new QWidget(RightHandPanel);
    PageControlPanel->setObjectName(QStringLiteral("PageControlPanel"));
    OptionTreePageControl = new PageControl(QStringLiteral("OptionTreePageControl"), PageControlPanel);
    OptionsTreeSplitter->addWidget(OptionTreeTreeView);
    OptionsTreeSplitter->addWidget(RightHandPanel);
    // Extra width goes to the page side, index 1.
    OptionsTreeSplitter->setStretchFactor(1, 1);
    // 166 plus 462 is 628, the 634 starting width less the 3-pixel margins on each side.
    OptionsTreeSplitter->setSizes({166, 462});
    (new QVBoxLayout(PageControlPanel))->addWidget(OptionTreePageControl);
    PageControlPanel->layout()->setContentsMargins(0, 0, 0, 0);
    (new QVBoxLayout(RightHandPanel))->addWidget(PageControlPanel);
    RightHandPanel->layout()->setContentsMargins(0, 0, 0, 0);
    auto* treePanel = new QHBoxLayout(OptionTreePanel);
    treePanel->setContentsMargins(3, 3, 3, 3);
    treePanel->addWidget(OptionsTreeSplitter);

    PageControl* pages = OptionTreePageControl;
    // The order of pages matters: BuildTree makes nodes for the first 15 only, so Blank Parent
    // Page and Internal, added last, get no node.
    TabSheetGeneralOptions =
        pages->AddPage(QStringLiteral("TabSheetGeneralOptions"), QStringLiteral("General Options"));
    TabSheetQuickMessage =
        pages->AddPage(QStringLiteral("TabSheetQuickMessage"), QStringLiteral("Quick Message Override"));
    TabSheetTransitions =
        pages->AddPage(QStringLiteral("TabSheetTransitions"), QStringLiteral("Transitions and Effects"));
    TabSheetMonitors = pages->AddPage(QStringLiteral("TabSheetMonitors"), QStringLiteral("Monitor Options"));
    TabSheetImageCells = pages->AddPage(QStringLiteral("TabSheetImageCells"), QStringLiteral("Image Cells"));
    TabSheetMovies = pages->AddPage(QStringLiteral("TabSheetMovies"), QStringLiteral("Movie Cells"));
    TabSheetImageDirectories =
        pages->AddPage(QStringLiteral("TabSheetImageDirectories"), QStringLiteral("Image Directories"));
    TabSheetQuoteCells = pages->AddPage(QStringLiteral("TabSheetQuoteCells"), QStringLiteral("Quote Cells"));
    TabSheetQuoteFonts = pages->AddPage(QStringLiteral("TabSheetQuoteFonts"), QStringLiteral("Quote Fonts"));
    TabSheetBooks = pages->AddPage(QStringLiteral("TabSheetBooks"), QStringLiteral("Quote Books"));
    TabSheetDateTime = pages->AddPage(QStringLiteral("TabSheetDateTime"), QStringLiteral("Custom/DateTime Cells"));
    TabSheetDateDetails =
        pages->AddPage(QStringLiteral("TabSheetDateDetails"), QStringLiteral("Custom/DateTime Details"));
    TabSheetUpdates = pages->AddPage(QStringLiteral("TabSheetUpdates"), QStringLiteral("Help and Updates"));
    TabSheetBuild = pages->AddPage(QStringLiteral("TabSheetBuild"), QStringLiteral("Build Your Own ScrSaver"));
    TabSheet1 = pages->AddPage(QStringLiteral("TabSheet1"), QStringLiteral("About / Credits"));
    TabSheetDefaultMissingNodePage =
        pages->AddPage(QStringLiteral("TabSheetDefaultMissingNodePage"), QStringLiteral("Blank Parent Page"));
    TabSheetInternal = pages->AddPage(QStringLiteral("TabSheetInternal"), QStringLiteral("Internal"));

    // The drop targets further down attach to memos that must already exist by then, so these
    // builders run first.
    BuildGeneralPage();
    BuildQuickMessagePage();
    BuildTransitionsPage();
    BuildMonitorsPage();
    BuildImageCellsPage();
    BuildMoviesPage();
    BuildImageDirectoriesPage();
    BuildQuoteCellsPage();
    BuildQuoteFontsPage();
    BuildBooksPage();
    BuildDateTimePage();
    BuildDateDetailsPage();
    BuildUpdatesPage();
    BuildBuildPage();
    BuildAboutPage();
    BuildHiddenPages();

    ButtonControlPanel = new QWidget(this);
    ButtonControlPanel->setObjectName(QStringLiteral("ButtonControlPanel"));
    ButtonControlPanel->setFixedHeight(32);
    ButtonAccept = MakeBarButton("ButtonAccept", QStringLiteral("Accept"), ButtonControlPanel);
    ButtonCancel = MakeBarButton("ButtonCancel", QStringLiteral("Cancel"), ButtonControlPanel);
    ButtonApply = MakeBarButton("ButtonApply", QStringLiteral("Apply"), ButtonControlPanel);
    ButtonHelp = MakeBarButton("ButtonHelp", QStringLiteral("&Help"), ButtonControlPanel);
    auto* buttons = new QHBoxLayout(ButtonControlPanel);
    buttons->setContentsMargins(3, 2, 3, 2);
    // The leading stretch pushes the four buttons to the right edge.
    buttons->addStretch(1);
    for (QPushButton* button : {ButtonAccept, ButtonCancel, ButtonApply, ButtonHelp})
        buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The menu bar sits above the layout's contents instead of taking a stretch slot.
    layout->setMenuBar(MainMenu1);
    layout->addWidget(OptionTreePanel, 1);
    layout->addWidget(ButtonControlPanel);

    PopupMenuBooks = new QMenu(this);
    PopupMenuBooks->setObjectName(QStringLiteral("PopupMenuBooks"));
    EditThisBookItem = PopupMenuBooks->addAction(QStringLiteral("&Edit This Book"));
    EditThisBookItem->setObjectName(QStringLiteral("EditThisBookItem"));
    VisitWebpageforBookItem = PopupMenuBooks->addAction(QStringLiteral("Visit Webpage for Book"));
    VisitWebpageforBookItem->setObjectName(QStringLiteral("VisitWebpageforBookItem"));
    PopupMenuBooks->addSeparator();
    ExportThisBookItem = PopupMenuBooks->addMenu(QStringLiteral("E&xport this Book"));
    ExportThisBookItem->setObjectName(QStringLiteral("ExportThisBookItem"));
    MenuItemExportMultilinePercents =
        ExportThisBookItem->addAction(QStringLiteral("&Multiline entries separated by % (Fortune)"));
    MenuItemExportMultilinePercents->setObjectName(QStringLiteral("MenuItemExportMultilinePercents"));
    MenuItemExportSingleLines = ExportThisBookItem->addAction(QStringLiteral("&Single line entires with embedded \\n"));
    MenuItemExportSingleLines->setObjectName(QStringLiteral("MenuItemExportSingleLines"));
    PopupMenuBooks->addSeparator();
    RescanBookDirectoryItem = PopupMenuBooks->addAction(QStringLiteral("&Rescan Book Directory"));
    RescanBookDirectoryItem->setObjectName(QStringLiteral("RescanBookDirectoryItem"));

    // Folders dropped on each memo's viewport are passed to the handlers below, which append them
    // one per line.
    FileDropperDefaultImages =
        new FolderDropTarget(QStringLiteral("FileDropperDefaultImages"), MemoAdditionalDefaultDirectories->viewport(),
                             [this](const QStringList& folders) { FileDropperDefaultImagesDrop(folders); });
    FileDropperRejectImageDirs =
        new FolderDropTarget(QStringLiteral("FileDropperRejectImageDirs"), MemoIgnoreImagePatterns->viewport(),
                             [this](const QStringList& folders) { FileDropperRejectImageDirsDrop(folders); });

    // Comes last, because it needs the pages and the tree built above.
    BuildTree();
}

void TOptionsForm::BuildTree()
{
    // Indexes 0 to 14 run from General Options to About / Credits.
    for (int i = 0; i < 15; ++i)
        OptionTreeTreeView->AddNode(OptionTreePageControl->Page(i)->caption());
    // Set before the connector is hooked, so the sync at the end of Set_ExtPageControl selects the
    // General Options node.
    OptionTreePageControl->SetActivePage(TabSheetGeneralOptions);
    QzOptionsTree_Connector1 = new TQzOptionsTree_Connector(QStringLiteral("QzOptionsTree_Connector1"), this);
    QzOptionsTree_Connector1->Set_SpecialMissingNodeTabSheet(TabSheetDefaultMissingNodePage);
    QzOptionsTree_Connector1->Set_ExtTreeView(OptionTreeTreeView);
    // The page control is set last, so the sync it runs finds the tree already set. With
    // AutoTweakApperance at its default, this also hides every tab.
    QzOptionsTree_Connector1->Set_ExtPageControl(OptionTreePageControl);
}

void TOptionsForm::ConnectHandlers()
{
    connect(ButtonAccept, &QPushButton::clicked, this, [this] { ButtonAcceptClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
    connect(ButtonApply, &QPushButton::clicked, this, [this] { ButtonApplyClick(); });
    connect(ButtonHelp, &QPushButton::clicked, this, [this] { ButtonHelpClick(); });
    connect(MenuItem_SaveSettings, &QAction::triggered, this, [this] { MenuItem_SaveSettingsClick(); });
    connect(MenuItem_RestoreSettings, &QAction::triggered, this, [this] { MenuItem_RestoreSettingsClick(); });

    connect(EditThisBookItem, &QAction::triggered, this, [this] { EditThisBookItemClick(); });
    connect(VisitWebpageforBookItem, &QAction::triggered, this, [this] { VisitWebpageforBookItemClick(); });
    connect(MenuItemExportMultilinePercents, &QAction::triggered, this,
            [this] { MenuItemExportMultilinePercentsClick(); });
    connect(MenuItemExportSingleLines, &QAction::triggered, this, [this] { MenuItemExportSingleLinesClick(); });
    connect(RescanBookDirectoryItem, &QAction::triggered, this, [this] { RescanBookDirectoryItemClick(); });
    connect(ButtonBrowseBookDir, &QPushButton::clicked, this, [this] { ButtonBrowseBookDirClick(); });
    connect(CheckListBoxBooks, &QListWidget::currentRowChanged, this, [this](int) { CheckListBoxBooksClick(); });
    connect(CheckListBoxBooks, &QListWidget::itemChanged, this,
            [this](QListWidgetItem*) { CheckListBoxBooksClickCheck(); });
    // The point arrives in viewport coordinates, so it is mapped from the viewport to place the
    // menu.
    connect(CheckListBoxBooks, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenuBooks->popup(CheckListBoxBooks->viewport()->mapToGlobal(at)); });
    TabSheetBooks->OnShow = [this] { TabSheetBooksShow(); };

    connect(ButtonFontModify1, &QPushButton::clicked, this, [this] { ButtonFontModify1Click(); });
    connect(ButtonFontModify2, &QPushButton::clicked, this, [this] { ButtonFontModify2Click(); });
    connect(ButtonFontModify3, &QPushButton::clicked, this, [this] { ButtonFontModify3Click(); });
    connect(ButtonFontModify4, &QPushButton::clicked, this, [this] { ButtonFontModify4Click(); });
    connect(ButtonFontModifyDate, &QPushButton::clicked, this, [this] { ButtonFontModifyDateClick(); });
    connect(ButtonRestoreDefaultFont, &QPushButton::clicked, this, [this] { ButtonRestoreDefaultFontClick(); });
    connect(ButtonShowFormattingHelp, &QPushButton::clicked, this, [this] { ButtonShowFormattingHelpClick(); });
    connect(ButtonCheckUpdates, &QPushButton::clicked, this, [this] { ButtonCheckUpdatesClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(ButtonAddNewImageDirectory, &QPushButton::clicked, this, [this] { ButtonAddNewImageDirectoryClick(); });

    // One lambda serves all five controls. Any edit sets imageFoldersChanged, which RunModal and
    // ShowModeless clear.
    auto imageDirsChanged = [this] { ImageDirsChangeEvent(); };
    connect(CheckGroupBoxAdditionalDefaultDirectories, &QGroupBox::clicked, this, imageDirsChanged);
    connect(CheckGroupBoxIgnoreImagePatterns, &QGroupBox::clicked, this, imageDirsChanged);
    connect(MemoAdditionalDefaultDirectories, &QPlainTextEdit::textChanged, this, imageDirsChanged);
    connect(MemoIgnoreImagePatterns, &QPlainTextEdit::textChanged, this, imageDirsChanged);
    connect(ComboBoxImageCellImageDir->combo, &QComboBox::currentIndexChanged, this, imageDirsChanged);
}

// exec blocks until close. The Accept and Cancel handlers set accepted before closing, so the
// result is 1 or 0.
int TOptionsForm::RunModal()
{
    accepted = 0;
    imageFoldersChanged = false;
    exec();
    return accepted;
}

// Returns at once. The outcome reaches the main window only through closeEvent and FormClose, when
// the dialog closes.
void TOptionsForm::ShowModeless()
{
    accepted = 0;
    imageFoldersChanged = false;
    show();
    raise();
    activateWindow();
}

void TOptionsForm::SetBorderStyle(BorderStyle style)
{
    border = style;
    const bool wasVisible = isVisible();
    Qt::WindowFlags flags;
    switch (style) {
    case BorderStyle::None:
        // No caption and no frame.
        flags = Qt::Dialog | Qt::FramelessWindowHint;
        break;
    case BorderStyle::Dialog:
        flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                Qt::WindowCloseButtonHint;
        break;
    case BorderStyle::SizeToolWin:
        flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                Qt::WindowCloseButtonHint;
        break;
    }
    setWindowFlags(flags); // recreates the window, which hides it
    // A visible dialog is shown again after the flag change.
    if (wasVisible)
        show();
}

void TOptionsForm::SetFramed(bool framed)
{
    // Framed means the sizeable tool window style; unframed means no border at all.
    SetBorderStyle(framed ? BorderStyle::SizeToolWin : BorderStyle::None);
}

void TOptionsForm::ShowDesktopExtent(int width, int height)
{
    LabelInfoDesktopExtent->setText(QStringLiteral("Total Extent of Desktop Window: ") + QString::number(width) +
                                    QStringLiteral(" x ") + QString::number(height));
}

template <typename Run>
auto TOptionsForm::WithWindowsHidden(Run run)
{
    QWidget* main = MainWindowWidget();
    // When either window is visible, both are hidden for the run and both are shown afterwards,
    // including one that was hidden before.
    const bool hidden = (main && main->isVisible()) || isVisible();
    if (hidden) {
        if (main)
            main->hide();
        // Past QDialog::setVisible, which would end a running modal loop.
        QWidget::setVisible(false);
    }
    // The result type comes from run, and the value is returned only after the windows are back.
    auto result = run();
    if (hidden) {
        if (main)
            main->show();
        QWidget::setVisible(true);
        raise();
        activateWindow();
    }
    return result;
}

QString TOptionsForm::BrowseForFolder(const QString& title, const QString& startFolder)
{
    return WithWindowsHidden([&] { return dialogs->BrowseForFolder(this, title, startFolder); });
}

void TOptionsForm::closeEvent(QCloseEvent* event)
{
    // A close that arrives while one is already in progress is simply accepted, so FormClose runs
    // only once for each close.
    if (closingNow) {
        event->accept();
        return;
    }
    closingNow = true;
    // The main window learns the outcome before done ends any running modal loop.
    FormClose();
    // The result is mapped for exec's sake; RunModal returns accepted either way.
    QDialog::done(accepted != 0 ? QDialog::Accepted : QDialog::Rejected);
    closingNow = false;
    event->accept();
}

void TOptionsForm::reject()
{
    // Escape and other rejects go through Cancel, so the close path reports 0.
    ButtonCancelClick();
}

void TOptionsForm::FormClose()
{
    MainOptionsClosed(accepted);
}

void TOptionsForm::ButtonAcceptClick()
{
    // Set before close, so closeEvent passes 1 to the main window.
    accepted = 1;
    close();
}

void TOptionsForm::ButtonCancelClick()
{
    accepted = 0;
    close();
}

void TOptionsForm::ButtonApplyClick()
{
    // The dialog stays open; the main window's accept is called with false.
    MainAcceptOptions(false);
}

void TOptionsForm::ButtonHelpClick()
{
    QWidget* main = MainWindowWidget();
    // Only the main window is hidden, and only when it or this dialog is visible; the dialog
    // itself stays shown.
    if (main && (main->isVisible() || isVisible()))
        main->hide();
    MainShowHelp();
}

void TOptionsForm::ButtonCheckUpdatesClick()
{
    QWidget* main = MainWindowWidget();
    if (main && (main->isVisible() || isVisible()))
        main->hide();
    MainCheckForUpdates(QStringLiteral("-show"));
}

void TOptionsForm::ModifyLabelFont(FontSampleLabel* label)
{
    FontSpec font = label->fontSpec();
    // The chooser edits a copy, so cancelling it leaves the label's font untouched.
    if (dialogs->ChooseFont(this, font))
        label->setFontSpec(font);
}

void TOptionsForm::ButtonFontModify1Click()
{
    ModifyLabelFont(LabelFont1);
}
void TOptionsForm::ButtonFontModify2Click()
{
    ModifyLabelFont(LabelFont2);
}
void TOptionsForm::ButtonFontModify3Click()
{
    ModifyLabelFont(LabelFont3);
}
void TOptionsForm::ButtonFontModify4Click()
{
    ModifyLabelFont(LabelFont4);
}
void TOptionsForm::ButtonFontModifyDateClick()
{
    ModifyLabelFont(LabelFontDate);
}

void TOptionsForm::ButtonRestoreDefaultFontClick()
{
    // Only slot 1 is reset. Starting from its current spec keeps any field not set below.
    FontSpec font = LabelFont1->fontSpec();
    font.name = "Arial";
    font.setSize(96);
    font.color = 16777215; // white
    font.style = FontSpec::Bold;
    LabelFont1->setFontSpec(font);
}

void TOptionsForm::ButtonShowFormattingHelpClick()
{
    vl::ShowMessage(vl::ToStdString(FormattingHelpText()));
}

void TOptionsForm::Button1Click()
{
    vl::ShellOpenWebPage(QString::fromLatin1(kBuilderWebPage));
}

void TOptionsForm::ImageDirsChangeEvent()
{
    imageFoldersChanged = true;
}

void TOptionsForm::ButtonAddNewImageDirectoryClick()
{
    const QString folder = BrowseForFolder(QStringLiteral("Browse for Image/Movie Folder.."), QString());
    // An empty name means the browse was cancelled, and the memo is left alone.
    if (folder.isEmpty())
        return;
    MemoAdditionalDefaultDirectories->appendLine(folder);
    imageFoldersChanged = true;
}

void TOptionsForm::FileDropperDefaultImagesDrop(const QStringList& folders)
{
    for (const QString& folder : folders)
        MemoAdditionalDefaultDirectories->appendLine(folder);
}

void TOptionsForm::FileDropperRejectImageDirsDrop(const QStringList& folders)
{
    for (const QString& folder : folders)
        MemoIgnoreImagePatterns->appendLine(folder);
}

FileDialogRequest TOptionsForm::SettingsFileRequest(bool save, const QString& title) const
{
    FileDialogRequest request;
    request.save = save;
    request.title = title;
    // The configuration folder: the settings file's own folder.
    const TrsStorage* storage = MainSettingsStorage();
    // For settings at /data/app/settings.ini, the suggested file is /data/app/backupsettings.ini.
    request.fileName = QFileInfo(vl::ToQString(storage ? storage->fileName : std::string())).absolutePath() +
                       QStringLiteral("/backupsettings.ini");
    request.filter = QString::fromLatin1(kSettingsFilter);
    request.defaultExt = QStringLiteral(".ini");
    return request;
}

void TOptionsForm::MenuItem_SaveSettingsClick()
{
    TrsStorage* storage = MainSettingsStorage();
    if (!storage)
        return;
    const FileDialogRequest request = SettingsFileRequest(true, QStringLiteral("Backup settings file as.."));
    const QString chosen = WithWindowsHidden([&] { return dialogs->RunFileDialog(this, request); });
    if (chosen.isEmpty())
        return;
    const std::string settingsFile = storage->fileName;
    // The storage's file name is swapped only for the length of the save, so later saves go back
    // to the usual file.
    storage->fileName = vl::ToStdString(chosen);
    const bool saved = MainSaveSettings();
    storage->fileName = settingsFile;
    // A failed save has shown its error; it must not be reported as saved.
    if (saved)
        vl::ShowMessage(vl::ToStdString(QStringLiteral("Settings saved to file: ") + chosen));
}

void TOptionsForm::MenuItem_RestoreSettingsClick()
{
    TrsStorage* storage = MainSettingsStorage();
    if (!storage)
        return;
    const FileDialogRequest request = SettingsFileRequest(false, QStringLiteral("Restore settings file from.."));
    const QString chosen = WithWindowsHidden([&] { return dialogs->RunFileDialog(this, request); });
    if (chosen.isEmpty())
        return;
    const std::string settingsFile = storage->fileName;
    // The values are loaded from the chosen file, and then the usual name is put back, so a later
    // save writes them to the usual settings file.
    storage->fileName = vl::ToStdString(chosen);
    MainLoadSettings(false);
    storage->fileName = settingsFile;
    // The disabled books and the book list are refreshed from the restored settings before they
    // are applied.
    LoadDisabledBooks();
    RescanBookDirectoryItemClick();
    // Forced true, so the apply that follows treats the image folders as changed.
    imageFoldersChanged = true;
    MainApplyOptions();
}
