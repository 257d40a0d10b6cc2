/*
 * Runs the real common dialogs behind the DialogRunner interface: a QFileDialog built from a
 * request whose pipe-separated filter is turned into Qt name filters, the stock folder chooser,
 * and a font dialog with a colour choice beside it. RealDialogRunner returns one function-local
 * static QtDialogRunner, so every caller shares it. ChooseFont shows a FontColorDialog built from
 * the stored FontSpec, and only when it is accepted writes back Result(), which merges the user's
 * changes into the stored values rather than taking over everything the Qt dialog reports.
 */
#include "platform/controls/dialog_runner.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/controls/app_controls.h"

// Reads the parts as description and mask pairs; a trailing part without a partner is dropped.
// Example: "Text|*.txt;*.text" has no parenthesis, so it becomes "Text (*.txt *.text)", because Qt
// separates masks with spaces where the stored form uses semicolons.
QString ToQtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        // The description normally names its masks already; add them where it does not.
        if (!description.contains(QLatin1Char('(')))
            description += QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                           QStringLiteral(")");
        filters << description;
    }
    // ";;" is the separator QFileDialog expects between filters.
    return filters.join(QStringLiteral(";;"));
}

namespace {

// The font dialog with a colour choice beside it: Qt's font dialog has no colour.
class FontColorDialog : public QDialog
{
public:
    FontColorDialog(QWidget* parent, const FontSpec& font) : QDialog(parent), spec(font)
    {
        setWindowTitle(QStringLiteral("Font"));
        fonts = new QFontDialog(this);
        // Embedded as a plain child without its own buttons, so this dialog's OK and Cancel decide
        // the outcome.
        fonts->setWindowFlags(Qt::Widget);
        fonts->setOption(QFontDialog::NoButtons, true);
        fonts->setOption(QFontDialog::ScalableFonts, true);
        // A stored Windows family ("Arial") is not installed: the dialog starts on the installed
        // font that stands in for it when drawing, so that it can select that font and its style.
        QFont start(QFont::substitute(QString::fromStdString(font.name)));
        // A height that gives no positive point size, such as zero, starts the dialog at 10
        // points; the default height -11 gives 8.
        start.setPointSize(font.size() > 0 ? font.size() : 10);
        start.setBold(font.style & FontSpec::Bold);
        start.setItalic(font.style & FontSpec::Italic);
        start.setUnderline(font.style & FontSpec::Underline);
        start.setStrikeOut(font.style & FontSpec::StrikeOut);
        fonts->setCurrentFont(start);
        // Read back after setCurrentFont because the dialog may adjust what it was given; Result
        // compares against this, not against spec, to tell what the user changed.
        shown = fonts->currentFont();

        swatch = new QLabel(this);
        swatch->setFixedSize(48, 20);
        swatch->setAutoFillBackground(true);
        ShowColour();
        auto* colourButton = new QPushButton(QStringLiteral("Colour..."), this);
        connect(colourButton, &QPushButton::clicked, this, [this] {
            // Only spec changes; an invalid colour from a cancelled colour dialog leaves it as it
            // was.
            const QColor chosen = QColorDialog::getColor(ColorRefToQColor(spec.color), this);
            if (chosen.isValid()) {
                spec.color = QColorToColorRef(chosen);
                ShowColour();
            }
        });
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

        auto* colourRow = new QHBoxLayout;
        colourRow->addWidget(MakePlainLabel(QStringLiteral("Colour:"), this));
        colourRow->addWidget(swatch);
        colourRow->addWidget(colourButton);
        colourRow->addStretch(1);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(fonts);
        layout->addLayout(colourRow);
        layout->addWidget(buttons);
    }

    // What the user changed, on the stored font: whatever the dialog shows as it started (a
    // stand-in family, a rounded size, a style it could not select) comes back as stored.
    FontSpec Result() const
    {
        const QFont chosen = fonts->currentFont();
        // picked is only a source: each field is copied from it just when the matching part of the
        // chosen font differs from shown.
        const FontSpec picked = FontSpecFromQFont(chosen, spec);
        FontSpec result = spec; // the colour as chosen beside the dialog
        if (chosen.family() != shown.family())
            result.name = picked.name;
        if (chosen.pointSize() != shown.pointSize() || chosen.pixelSize() != shown.pixelSize())
            result.height = picked.height;
        // Replaces one style bit and keeps the others; with result.style Bold|Italic and only
        // italic turned off, the Italic bit leaves Bold.
        const auto pick = [&](bool changed, unsigned bit) {
            if (changed)
                result.style = (result.style & ~bit) | (picked.style & bit);
        };
        pick(chosen.bold() != shown.bold(), FontSpec::Bold);
        pick(chosen.italic() != shown.italic(), FontSpec::Italic);
        pick(chosen.underline() != shown.underline(), FontSpec::Underline);
        pick(chosen.strikeOut() != shown.strikeOut(), FontSpec::StrikeOut);
        return result;
    }

private:
    void ShowColour()
    {
        QPalette colours = swatch->palette();
        colours.setColor(QPalette::Window, ColorRefToQColor(spec.color));
        swatch->setPalette(colours);
    }

    FontSpec spec;
    QFontDialog* fonts;
    QFont shown; // the font the dialog showed at its start
    QLabel* swatch;
};

class QtDialogRunner : public DialogRunner
{
public:
    QString RunFileDialog(QWidget* parent, const FileDialogRequest& request) override
    {
        QFileDialog dialog(parent, request.title, request.fileName, ToQtNameFilters(request.filter));
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        QString extension = request.defaultExt;
        // The default suffix takes no leading dot, so ".txt" becomes "txt".
        if (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        dialog.setDefaultSuffix(extension);
        dialog.selectFile(request.fileName);
        // A cancel and an empty selection both give the empty string the interface uses for
        // cancel.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().first();
    }

    QString BrowseForFolder(QWidget* parent, const QString& title, const QString& startFolder) override
    {
        return QFileDialog::getExistingDirectory(parent, title, startFolder, QFileDialog::ShowDirsOnly);
    }

    bool ChooseFont(QWidget* parent, FontSpec& font) override
    {
        FontColorDialog dialog(parent, font);
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // The caller's font is written only on acceptance, so a cancel leaves it unchanged.
        font = dialog.Result();
        return true;
    }
};

} // namespace

DialogRunner& RealDialogRunner()
{
    static QtDialogRunner runner;
    return runner;
}
