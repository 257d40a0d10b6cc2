// The cell base: what the cell lists, the show builder and the main window's timers call on every
// cell without knowing its kind. A cell is created without a parent, placed hidden on its region,
// given its content, revealed, and detached from its parent right before it is deleted.
#pragma once

#include <QFrame>
#include <QString>

class QPlainTextEdit;

class TSBaseFrame : public QFrame
{
public:
    explicit TSBaseFrame(QWidget* owner = nullptr);
    ~TSBaseFrame() override;

    // Clears the name and both flags, sets the rectangle and makes the cell a hidden child of parent.
    virtual bool PlaceAt(QWidget* parent, int left, int top, int width, int height);
    // Parent := none. Harmless when called twice.
    virtual void DetachFrame();
    virtual bool WantsFastUpdate();
    virtual void FastUpdate();
    // movieFrame: the movie-frame hint in, the frame actually shown out (only image cells touch it).
    virtual void LoadContent(int& movieFrame);
    virtual void RefreshCaption();
    virtual bool GetShowFileName();
    virtual void SetShowFileName(bool value);

    void GetFrameBounds(int& left, int& top, int& width, int& height) const;

    bool contentAssigned = false; // a file was assigned and not loaded yet
    bool showFileName = false;    // draw the file's name over the content (image cells only)
};

// The debug cell: a memo of diagnostic lines, placed like a cell but kept in no cell list.
class TDebugFrame : public TSBaseFrame
{
public:
    explicit TDebugFrame(QWidget* owner = nullptr);
    void AddLine(const QString& line);
    QString Text() const;

    QFrame* ContainerPanel = nullptr;
    QPlainTextEdit* Memo = nullptr;
};
