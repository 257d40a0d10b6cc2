// A page control: a stack of captioned tab sheets with a tab bar for the sheets whose tab is
// visible. Any sheet can be the active page, also one whose tab is hidden, and there may be no
// active page at all (a blank area).
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

class QStackedWidget;
class QTabBar;

class TabSheet : public QWidget
{
public:
    TabSheet(const QString& name, const QString& caption, QWidget* parent = nullptr);
    QString caption() const { return sheetCaption; }
    bool tabVisible() const { return isTabVisible; }

    // Runs each time the sheet becomes visible.
    std::function<void()> OnShow;

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class PageControl;
    QString sheetCaption;
    bool isTabVisible = true;
};

class PageControl : public QWidget
{
public:
    explicit PageControl(const QString& name, QWidget* parent = nullptr);

    // Adds a sheet (owned by the control) at the end of the page order.
    TabSheet* AddPage(const QString& name, const QString& caption);
    int PageCount() const { return static_cast<int>(pages.size()); }
    TabSheet* Page(int index) const { return pages[static_cast<size_t>(index)]; }
    int IndexOf(const TabSheet* sheet) const;

    TabSheet* ActivePage() const { return active; }
    // Null shows no page. Does not run OnChange.
    void SetActivePage(TabSheet* sheet);
    void SetTabVisible(TabSheet* sheet, bool visible);
    QTabBar* tabBar() const { return tabs; }

    // Runs after the user chose a page by its tab.
    std::function<void()> OnChange;

private:
    void ShowTab(TabSheet* sheet);
    void HideTab(TabSheet* sheet);
    void SyncCurrentTab();
    void TabClicked(int tabIndex);

    QTabBar* tabs;
    QStackedWidget* stack;
    QWidget* blank;
    std::vector<TabSheet*> pages;
    std::vector<TabSheet*> tabPages; // the sheets shown in the tab bar, in order
    TabSheet* active = nullptr;
    bool rebuilding = false;
};
