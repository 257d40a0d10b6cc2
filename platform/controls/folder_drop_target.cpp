/*
 * Makes a widget a folder drop target by filtering its drag and drop events; the filter object is
 * parented to the target, so it lives as long as the widget. Only drags that carry URLs are
 * claimed. DroppedFolders keeps the local paths that are directories, made absolute, and the
 * callback gets that list only when it is not empty.
 */
#include "platform/controls/folder_drop_target.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

FolderDropTarget::FolderDropTarget(const QString& name, QWidget* target, std::function<void(const QStringList&)> onDrop)
    : QObject(target), onDropped(std::move(onDrop))
{
    setObjectName(name);
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

QStringList FolderDropTarget::DroppedFolders(const QMimeData* data)
{
    QStringList folders;
    if (!data || !data->hasUrls())
        return folders;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isDir())
            folders << QFileInfo(path).absoluteFilePath();
    }
    return folders;
}

bool FolderDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData()->hasUrls())
            return QObject::eventFilter(watched, event); // plain text drags stay the edit's
        // URL drags with no local folder are refused yet still consumed, so the widget never
        // handles them itself.
        if (DroppedFolders(drag->mimeData()).isEmpty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasUrls())
            return QObject::eventFilter(watched, event);
        const QStringList folders = DroppedFolders(drop->mimeData());
        if (folders.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // onDropped may be empty; the drop is still accepted and consumed.
        if (onDropped)
            onDropped(folders);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
