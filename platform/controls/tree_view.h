// A tree widget with one change handler, called with the new current node whenever the current
// node changes, so that a component can take the handler over and pass changes on.
#pragma once

#include <QTreeWidget>
#include <functional>

class TreeView : public QTreeWidget
{
public:
    explicit TreeView(const QString& name, QWidget* parent = nullptr) : QTreeWidget(parent)
    {
        setObjectName(name);
        setHeaderHidden(true);
        setColumnCount(1);
        connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
            if (OnChange)
                OnChange(this, current);
        });
    }

    // Adds a top-level node with the given text and returns it.
    QTreeWidgetItem* AddNode(const QString& text)
    {
        auto* node = new QTreeWidgetItem(this, QStringList{text});
        return node;
    }

    using ChangeHandler = std::function<void(TreeView* sender, QTreeWidgetItem* node)>;
    ChangeHandler OnChange;
};
