/*
 * Keeps two ordered lists for a page control: pages holds every sheet in the order it was added,
 * and tabPages holds the visible ones, so that entry i of tabPages is tab i of the bar. A
 * QStackedWidget shows the active sheet, or a blank widget when none is active. Changes the
 * control makes to the bar itself set rebuilding, so the bar's currentChanged signal is ignored by
 * TabClicked; otherwise a tab change makes its sheet active and runs OnChange.
 */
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
    ShowTab(sheet);
    return sheet;
}

int PageControl::IndexOf(const TabSheet* sheet) const
{
    auto found = std::find(pages.begin(), pages.end(), sheet);
    return found == pages.end() ? -1 : static_cast<int>(found - pages.begin());
}

void PageControl::SetActivePage(TabSheet* sheet)
{
    // A sheet this control does not own is ignored; null is allowed and shows the blank page.
    if (sheet && IndexOf(sheet) < 0)
        return;
    active = sheet;
    stack->setCurrentWidget(sheet ? static_cast<QWidget*>(sheet) : blank);
    SyncCurrentTab();
}

void PageControl::SetTabVisible(TabSheet* sheet, bool visible)
{
    // Unknown sheets and unchanged visibility do nothing, so a tab is never inserted or removed
    // twice.
    if (IndexOf(sheet) < 0 || sheet->isTabVisible == visible)
        return;
    sheet->isTabVisible = visible;
    if (visible)
        ShowTab(sheet);
    else
        HideTab(sheet);
}

// The tab bar changes one tab at a time (a dialog adds dozens of pages, and measuring every tab
// again for each is quadratic); it always shows the visible sheets in page order.
void PageControl::ShowTab(TabSheet* sheet)
{
    if (!sheet->isTabVisible)
        return;
    // Counts the visible sheets before this one to find its tab index; with pages A visible, B
    // hidden and C, showing C inserts its tab at 1.
    std::size_t at = 0;
    for (const TabSheet* page : pages) {
        if (page == sheet)
            break;
        at += page->isTabVisible ? 1 : 0;
    }
    // Set before insertTab, since changing the bar can emit currentChanged; SyncCurrentTab clears
    // it.
    rebuilding = true;
    tabs->insertTab(static_cast<int>(at), sheet->caption());
    tabPages.insert(tabPages.begin() + static_cast<std::ptrdiff_t>(at), sheet);
    SyncCurrentTab();
}

void PageControl::HideTab(TabSheet* sheet)
{
    const auto found = std::find(tabPages.begin(), tabPages.end(), sheet);
    if (found == tabPages.end())
        return;
    rebuilding = true;
    tabs->removeTab(static_cast<int>(found - tabPages.begin()));
    tabPages.erase(found);
    SyncCurrentTab();
}

// The active sheet's tab is the current one; without one, the first tab is.
void PageControl::SyncCurrentTab()
{
    rebuilding = true;
    const auto found = std::find(tabPages.begin(), tabPages.end(), active);
    if (found != tabPages.end())
        tabs->setCurrentIndex(static_cast<int>(found - tabPages.begin()));
    else if (!tabPages.empty())
        tabs->setCurrentIndex(0);
    tabs->setVisible(!tabPages.empty());
    rebuilding = false;
}

void PageControl::TabClicked(int tabIndex)
{
    // Skips signals raised by the control's own bar changes, and indices out of range such as -1
    // when the bar empties.
    if (rebuilding || tabIndex < 0 || tabIndex >= static_cast<int>(tabPages.size()))
        return;
    TabSheet* sheet = tabPages[static_cast<size_t>(tabIndex)];
    // Choosing the sheet that is already active does not run OnChange.
    if (sheet == active)
        return;
    active = sheet;
    stack->setCurrentWidget(sheet);
    if (OnChange)
        OnChange();
}
