// Makes a widget a drop target for folders dragged from a file manager: folders only, each
// reported once, without descending into them. Dropped files and other data are refused.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QWidget;

class FolderDropTarget : public QObject
{
public:
    // `target` is the widget that receives the drops (for a text edit: its viewport).
    FolderDropTarget(const QString& name, QWidget* target, std::function<void(const QStringList&)> onDrop);

    // The local folders among the URLs of a drag, in their order.
    static QStringList DroppedFolders(const class QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const QStringList&)> onDropped;
};
