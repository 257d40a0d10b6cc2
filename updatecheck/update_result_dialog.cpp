#include "updatecheck/update_result_dialog.h"

#include "platform/qt_strings.h"
#include "platform/shell_open.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionFocusRect>
#include <QTextDocument>

namespace vl::update {
namespace {

// The dialog's size and its controls' places, in dialog units.
constexpr QSize kDialogUnits(390, 229);
constexpr QRect kTitleUnits(7, 7, 376, 21);
constexpr QRect kWhatsNewLabelUnits(7, 32, 60, 10);
constexpr QRect kWhatsNewUnits(7, 42, 376, 151);
constexpr QRect kProgramPageUnits(7, 198, 155, 24);
constexpr QRect kUpdaterPageUnits(165, 198, 155, 24);
constexpr QRect kDoneUnits(333, 198, 50, 24);

// The text box lays out each line whole, and its time grows faster than the text: one line of a
// million characters takes it most of a minute, a million empty lines seconds. Longer lines are
// broken (at a blank near the end where there is one), and lines past the last are left out.
constexpr qsizetype kLongestShownLine = 2000;
constexpr qsizetype kMostShownLines = 50000;

// A dialog unit is a quarter of the font's average character width across and an eighth of its
// height down, the average taken over the 52 letters and rounded.
class DialogUnits
{
public:
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetrics metrics(font);
        baseX_ =
            (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 +
             1) /
            2;
        baseY_ = metrics.height();
    }
    int X(int units) const { return (units * baseX_ + 2) / 4; }
    int Y(int units) const { return (units * baseY_ + 4) / 8; }
    QRect Rect(const QRect& units) const
    {
        return QRect(X(units.x()), Y(units.y()), X(units.width()), Y(units.height()));
    }

private:
    int baseX_ = 1;
    int baseY_ = 1;
};

// A flat push button whose caption wraps onto several lines, centred.
class WrappingButton final : public QPushButton
{
public:
    WrappingButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
    {
        setFlat(true);
        // Enter is the dialog's to handle, for whichever button has the focus.
        setAutoDefault(false);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect frame = rect().adjusted(0, 0, -1, -1);
        painter.fillRect(rect(), palette().color(isDown() ? QPalette::Mid : QPalette::Button));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(frame);
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect().adjusted(3, 3, -3, -3);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(rect().adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, text());
    }
};

QPlainTextEdit* ReadOnlyTextEdit(QWidget* parent, const char* name, bool scrollBar)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::StrongFocus);
    edit->setTabChangesFocus(true);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    return edit;
}

// The edits that only label things look like labels: no frame, the dialog's background.
void LookLikeLabel(QWidget* edit)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
}

// Where the piece of a long line that begins at from ends: after the last blank of its second
// half, else at the length limit, never between the two halves of a surrogate pair.
qsizetype EndOfPiece(QStringView text, qsizetype from)
{
    const qsizetype half = kLongestShownLine / 2;
    const qsizetype blank = text.mid(from + half, half).lastIndexOf(QLatin1Char(' '));
    if (blank >= 0)
        return from + half + blank + 1;
    const qsizetype end = from + kLongestShownLine;
    return text[end - 1].isHighSurrogate() ? end - 1 : end;
}

QString WithShownLines(QStringView text)
{
    QString shown;
    shown.reserve(text.size() + text.size() / kLongestShownLine + 1);
    qsizetype lines = 0;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        for (qsizetype from = start;;) {
            if (lines == kMostShownLines)
                return shown;
            if (lines > 0)
                shown += QLatin1Char('\n');
            ++lines;
            const qsizetype pieceEnd = end - from > kLongestShownLine ? EndOfPiece(text, from) : end;
            shown += text.mid(from, pieceEnd - from);
            if (pieceEnd == end)
                break;
            from = pieceEnd;
        }
        start = end + 1;
    }
    return shown;
}

} // namespace

QString EditControlText(const std::string& text)
{
    QString shown = ToQString(text);
    shown.remove(QChar(0));
    shown.replace(QLatin1String("\r\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return WithShownLines(shown);
}

UpdateResultWindow::UpdateResultWindow(const UpdateResultTexts& texts)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), texts_(texts)
{
    setObjectName(QStringLiteral("UpdateResultDialog"));
    setFont(QFont(QStringLiteral("Microsoft Sans Serif"), 8));
    setWindowTitle(ToQString(texts_.caption));
    const DialogUnits units(font());

    editTitle = ReadOnlyTextEdit(this, "EditTitle", false);
    editTitle->setFrameShape(QFrame::NoFrame);
    // The title has two lines' room; an edit control's slim margin keeps the most of it visible.
    editTitle->document()->setDocumentMargin(1);
    LookLikeLabel(editTitle);
    editTitle->setPlainText(EditControlText(texts_.title));

    editWhatsNewLabel = new QLineEdit(QStringLiteral("WHAT'S NEW:"), this);
    editWhatsNewLabel->setObjectName(QStringLiteral("EditWhatsNewLabel"));
    editWhatsNewLabel->setReadOnly(true);
    editWhatsNewLabel->setFrame(false);
    editWhatsNewLabel->setTextMargins(0, 0, 0, 0);
    editWhatsNewLabel->setFocusPolicy(Qt::StrongFocus);
    LookLikeLabel(editWhatsNewLabel);

    editWhatsNew = ReadOnlyTextEdit(this, "EditWhatsNew", true);
    editWhatsNew->setPlainText(EditControlText(texts_.whatsNew));

    buttonProgramPage = new WrappingButton(QStringLiteral(" Visit program web page to download update. "), this);
    buttonProgramPage->setObjectName(QStringLiteral("ButtonProgramPage"));
    buttonUpdaterPage =
        new WrappingButton(QStringLiteral(" Visit RaDirarov web page for advanced update checking. "), this);
    buttonUpdaterPage->setObjectName(QStringLiteral("ButtonUpdaterPage"));
    buttonDone = new WrappingButton(QStringLiteral(" Done. "), this);
    buttonDone->setObjectName(QStringLiteral("ButtonDone"));

    editTitle->setGeometry(units.Rect(kTitleUnits));
    editWhatsNewLabel->setGeometry(units.Rect(kWhatsNewLabelUnits));
    editWhatsNew->setGeometry(units.Rect(kWhatsNewUnits));
    buttonProgramPage->setGeometry(units.Rect(kProgramPageUnits));
    buttonUpdaterPage->setGeometry(units.Rect(kUpdaterPageUnits));
    buttonDone->setGeometry(units.Rect(kDoneUnits));
    setFixedSize(units.X(kDialogUnits.width()), units.Y(kDialogUnits.height()));

    buttonProgramPage->setVisible(!texts_.programPage.empty());
    buttonUpdaterPage->setVisible(!texts_.updaterPage.empty());

    setTabOrder(buttonDone, buttonProgramPage);
    setTabOrder(buttonProgramPage, buttonUpdaterPage);
    setTabOrder(buttonUpdaterPage, editTitle);
    setTabOrder(editTitle, editWhatsNew);
    setTabOrder(editWhatsNew, editWhatsNewLabel);
    buttonDone->setFocus();

    connect(buttonDone, &QPushButton::clicked, this, [this] { done(kResultDone); });
    // Only web addresses are opened: the pages come from files on the web.
    connect(buttonProgramPage, &QPushButton::clicked, this,
            [this] { ShellOpenWebPage(ToQString(texts_.programPage)); });
    connect(buttonUpdaterPage, &QPushButton::clicked, this,
            [this] { ShellOpenWebPage(ToQString(texts_.updaterPage)); });
}

void UpdateResultWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else
            done(kResultDefaultCommand);
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void UpdateResultWindow::closeEvent(QCloseEvent* event)
{
    // No close box and no system menu: only the dialog's own commands end it.
    event->ignore();
}

void UpdateResultWindow::showEvent(QShowEvent* event)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect centred = geometry();
        centred.moveCenter(screen->availableGeometry().center());
        move(centred.topLeft());
    }
    QDialog::showEvent(event);
}

void QtUpdateResultDialog::Run(const UpdateResultTexts& texts)
{
    UpdateResultWindow window(texts);
    QEventLoop loop;
    QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
    // Shown without modality: the main window stays enabled while this loop runs.
    window.show();
    window.raise();
    window.activateWindow();
    loop.exec();
}

} // namespace vl::update
