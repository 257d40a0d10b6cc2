/*
 * Gives every cell the default behaviour that its kinds override: placement as a hidden child with
 * its flags reset, detaching, no fast updates, and empty content and caption hooks. It also adds
 * the debug cell, a text memo that collects appended lines. The memo sits in a panel with a
 * ten-pixel margin, and that panel sits in a zero-margin layout, so the memo fills the cell less
 * that border.
 */
#include "screen/sbase_frame.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

TSBaseFrame::TSBaseFrame(QWidget* owner) : QFrame(owner)
{
    // Colour none: the main window's black shows wherever a cell draws nothing.
    setAutoFillBackground(false);
    setFrameShape(QFrame::NoFrame);
    // A default size that holds until PlaceAt sets the region's rectangle.
    resize(320, 240);
}

TSBaseFrame::~TSBaseFrame() = default;

bool TSBaseFrame::PlaceAt(QWidget* parent, int left, int top, int width, int height)
{
    setObjectName(QString());
    contentAssigned = false;
    showFileName = false;
    // The rectangle and the hidden state are set before the cell joins parent, and PlaceAt always
    // returns true.
    setGeometry(left, top, width, height);
    setVisible(false);
    setParent(parent);
    return true;
}

void TSBaseFrame::DetachFrame()
{
    setParent(nullptr);
}

bool TSBaseFrame::WantsFastUpdate()
{
    return false;
}

void TSBaseFrame::FastUpdate() {}

void TSBaseFrame::LoadContent(int&) {}

void TSBaseFrame::RefreshCaption() {}

bool TSBaseFrame::GetShowFileName()
{
    return showFileName;
}

void TSBaseFrame::SetShowFileName(bool value)
{
    showFileName = value;
}

void TSBaseFrame::GetFrameBounds(int& left, int& top, int& width, int& height) const
{
    left = x();
    top = y();
    width = this->width();
    height = this->height();
}

TDebugFrame::TDebugFrame(QWidget* owner) : TSBaseFrame(owner)
{
    ContainerPanel = new QFrame(this);
    ContainerPanel->setFrameShape(QFrame::NoFrame);
    auto* frameLayout = new QVBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(ContainerPanel);

    // The memo starts with a heading line, so Text returns that line followed by every appended
    // one.
    Memo = new QPlainTextEdit(ContainerPanel);
    Memo->setFrameShape(QFrame::Panel);
    Memo->setPlainText(QStringLiteral("Debug Info:"));
    auto* panelLayout = new QVBoxLayout(ContainerPanel);
    panelLayout->setContentsMargins(10, 10, 10, 10);
    panelLayout->addWidget(Memo);
}

void TDebugFrame::AddLine(const QString& line)
{
    Memo->appendPlainText(line);
}

QString TDebugFrame::Text() const
{
    return Memo->toPlainText();
}
