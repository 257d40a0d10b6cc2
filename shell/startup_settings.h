// The few settings that choose what start-up reads: the book folders, the disabled books and the
// image folders. Start-up reads them from the settings file before the options dialog exists, to
// begin reading books and scanning pictures beside the dialog's construction; once the dialog
// holds its values, they are the ones that count, and start-up only takes what was read ahead
// when the dialog says the same.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

class TOptionsForm;

// The options that choose the default image list's folders.
struct ImageFolderOptions
{
    int folderChoice = 0;           // ComboBoxImageCellImageDir
    bool additionalFolders = false; // CheckGroupBoxAdditionalDefaultDirectories
    QStringList additionalLines;    // MemoAdditionalDefaultDirectories
    bool ignoreFolders = false;     // CheckGroupBoxIgnoreImagePatterns
    QStringList ignoreLines;        // MemoIgnoreImagePatterns
};

// The default image list's folder list and ignore patterns ("|"-separated) for these options.
struct ImageListFolders
{
    QString folders;
    QString ignore;
};
ImageListFolders ImageListFoldersFor(const ImageFolderOptions& options, const QString& defaultImagesFolder);

ImageFolderOptions ImageFolderOptionsOf(const TOptionsForm& dialog);

struct StartUpSettings
{
    QString bookFolders;       // EditBookDir
    QStringList disabledBooks; // MemoDisabledBooks
    ImageFolderOptions images;
};

// The values the options dialog will hold once it has loaded this settings file: the stored ones,
// else the dialog's design values (a missing or unreadable file leaves every control at those).
StartUpSettings ReadStartUpSettings(const std::string& settingsFile);
