// The cell base: what the main window calls on every cell without knowing its kind.
#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

class TSBaseFrame : public QFrame
{
public:
    using QFrame::QFrame;
    // Parent := none before the cell is deleted.
    virtual void DetachFrame() { setParent(nullptr); }
    virtual bool WantsFastUpdate() { return false; }
    virtual void FastUpdate() {}
    virtual void RefreshCaption() {}
};

// The debug cell: a memo of diagnostic lines.
class TDebugFrame : public TSBaseFrame
{
public:
    using TSBaseFrame::TSBaseFrame;
    void AddLine(const QString& line) { lines.append(line); }
    QStringList lines;
};
