#include "platform/controls/page_control.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

TabSheet::TabSheet(const QString& name, const QString& caption, QWidget* parent)
    : QWidget(parent), sheetCaption(caption)
{
    setObjectName(name);
}

void TabSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (OnShow)
        OnShow();
}

PageControl::PageControl(const QString& name, QWidget* parent)
    : QWidget(parent), tabs(new QTabBar(this)), stack(new QStackedWidget(this)), blank(new QWidget(stack))
{
    setObjectName(name);
    stack->addWidget(blank);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs);
    layout->addWidget(stack, 1);
    connect(tabs, &QTabBar::currentChanged, this, [this](int index) { TabClicked(index); });
    stack->setCurrentWidget(blank);
}

TabSheet* PageControl::AddPage(const QString& name, const QString& caption)
{
    auto* sheet = new TabSheet(name, caption, stack);
    stack->addWidget(sheet);
    pages.push_back(sheet);
    RebuildTabs();
    return sheet;
}

int PageControl::IndexOf(const TabSheet* sheet) const
{
    auto found = std::find(pages.begin(), pages.end(), sheet);
    return found == pages.end() ? -1 : static_cast<int>(found - pages.begin());
}

void PageControl::SetActivePage(TabSheet* sheet)
{
    if (sheet && IndexOf(sheet) < 0)
        return;
    active = sheet;
    stack->setCurrentWidget(sheet ? static_cast<QWidget*>(sheet) : blank);
    RebuildTabs();
}

void PageControl::SetTabVisible(TabSheet* sheet, bool visible)
{
    if (IndexOf(sheet) < 0 || sheet->isTabVisible == visible)
        return;
    sheet->isTabVisible = visible;
    RebuildTabs();
}

void PageControl::RebuildTabs()
{
    rebuilding = true;
    while (tabs->count() > 0)
        tabs->removeTab(0);
    tabPages.clear();
    int current = -1;
    for (TabSheet* sheet : pages) {
        if (!sheet->isTabVisible)
            continue;
        if (sheet == active)
            current = static_cast<int>(tabPages.size());
        tabs->addTab(sheet->caption());
        tabPages.push_back(sheet);
    }
    tabs->setCurrentIndex(current);
    tabs->setVisible(!tabPages.empty());
    rebuilding = false;
}

void PageControl::TabClicked(int tabIndex)
{
    if (rebuilding || tabIndex < 0 || tabIndex >= static_cast<int>(tabPages.size()))
        return;
    TabSheet* sheet = tabPages[static_cast<size_t>(tabIndex)];
    if (sheet == active)
        return;
    active = sheet;
    stack->setCurrentWidget(sheet);
    if (OnChange)
        OnChange();
}
