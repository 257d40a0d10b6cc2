/*
 * Swaps in a vector drawing for the one standard icon that the menu bar's extension button asks
 * for, and leaves every other icon to the platform style. InstallProgramStyle hands a ProgramStyle
 * proxy to the application. Each request for that icon builds a fresh ExtensionArrowEngine, which
 * then paints onto whatever painter or pixmap Qt supplies.
 */
#include "shell/program_style.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>

namespace {

// Two chevrons pointing along the bar, drawn at whatever size is asked.
class ExtensionArrowEngine : public QIconEngine
{
public:
    explicit ExtensionArrowEngine(bool pointsLeft) : pointsLeft_(pointsLeft) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette palette = QApplication::palette();
        const QColor color =
            palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
        // The largest square that fits the rect sets the scale. For a 16 by 24 rect, side is 16
        // and step is 4, so each chevron is 8 high and 4 wide, and the two start 4 apart.
        const qreal side = qMin(rect.width(), rect.height());
        const qreal step = side / 4;
        QPainterPath path;
        for (int i = 0; i < 2; ++i) {
            const qreal x = rect.center().x() - step + i * step;
            const qreal tip = pointsLeft_ ? x - step / 2 : x + step / 2;
            const qreal back = pointsLeft_ ? x + step / 2 : x - step / 2;
            path.moveTo(back, rect.center().y() - step);
            path.lineTo(tip, rect.center().y());
            path.lineTo(back, rect.center().y() + step);
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The pen grows with the icon at one twelfth of the side, but is never thinner than one
        // pixel.
        painter->setPen(QPen(color, qMax<qreal>(1, side / 12)));
        painter->drawPath(path);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap image(size);
        // The pixmap starts transparent, so only the strokes show over the bar's background.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return image;
    }

    QIconEngine* clone() const override { return new ExtensionArrowEngine(pointsLeft_); }

private:
    bool pointsLeft_;
};

class ProgramStyle : public QProxyStyle
{
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        // The direction is read when the icon is requested: a right-to-left layout gets
        // left-pointing chevrons.
        if (icon == SP_ToolBarHorizontalExtensionButton)
            return QIcon(new ExtensionArrowEngine(QApplication::isRightToLeft()));
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

} // namespace

void InstallProgramStyle()
{
    QApplication::setStyle(new ProgramStyle);
}
