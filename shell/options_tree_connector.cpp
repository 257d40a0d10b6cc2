/*
 * Keeps a tree of page names and a page control in step by matching texts. Set_ExtTreeView and
 * Set_ExtPageControl wrap each control's OnChange: a node change shows the page whose caption or
 * object name equals the node's text, and a page change selects the matching node. The inChange
 * flag stops each side's handler from re-entering while the other side is being moved. Each
 * control's destroyed signal clears the stored pointer, and the destructor puts back the handlers
 * that were replaced.
 */
#include "shell/options_tree_connector.h"

#include "platform/message_box.h"
#include "platform/qt_strings.h"

const char* const kMissingNodeSheetNotSet =
    "Internal OptionsTree Error: The Special MissingNode TabSheet was not specified\r\n"
    "It was expected because of missing node property value.\r\n Node caption is ";
const char* const kNoChildNamesPage = "Internal OptionsTree Error: Cannot find any captioned TabSheet matching\r\n"
                                      " a child node which was fallback when failure to find TabSheet with caption of ";
const char* const kNoPageWithCaption =
    "Internal OptionsTree Error: Cannot find and switch to PageControl TabSheet\r\n with caption of ";

namespace {

// The control's own visibility flag, whether or not its window is shown.
bool OwnVisible(const QWidget* widget)
{
    // A top-level widget counts as visible unless it was explicitly hidden; a child counts as
    // visible relative to its own window. So the tree passes this check inside a dialog that has
    // not been shown yet.
    return widget->isWindow() ? !widget->isHidden() : widget->isVisibleTo(widget->window());
}

} // namespace

TQzOptionsTree_Connector::TQzOptionsTree_Connector(const QString& name, QObject* owner) : QObject(owner)
{
    setObjectName(name);
}

TQzOptionsTree_Connector::~TQzOptionsTree_Connector()
{
    // Raised first, so any handler that runs during teardown returns through Ignoring.
    destroying = true;
    // The controls may outlive the connector: their handlers must no longer reach it.
    if (treeView)
        treeView->OnChange = onChange;
    if (pageControl)
        pageControl->OnChange = previousPageChange;
}

void TQzOptionsTree_Connector::Set_ExtTreeView(TreeView* tree)
{
    // Setting the same tree again does nothing, so its handler is not wrapped twice.
    if (tree == treeView)
        return;
    // Only the old tree's destroyed connection is dropped; its OnChange is left holding the
    // connector's lambda.
    if (treeView)
        disconnect(treeObject, &QObject::destroyed, this, nullptr);
    treeView = tree;
    treeObject = tree;
    if (!tree)
        return;
    connect(tree, &QObject::destroyed, this, [this](QObject* removed) { Notification(removed); });
    if (AutoTweakApperance)
        TweakTreeControlNodes();
    // A null handler on the new tree keeps whatever onChange already held.
    if (tree->OnChange)
        onChange = tree->OnChange;
    tree->OnChange = [this](TreeView* sender, QTreeWidgetItem* node) { OptionTree_TreeViewChange(sender, node); };
    // While no page control is set, this sync finds pageControl null and does nothing.
    OptionTree_PageControlChange();
}

void TQzOptionsTree_Connector::Set_ExtPageControl(PageControl* pages)
{
    if (pages == pageControl)
        return;
    if (pageControl)
        disconnect(pageObject, &QObject::destroyed, this, nullptr);
    pageControl = pages;
    pageObject = pages;
    if (!pages)
        return;
    connect(pages, &QObject::destroyed, this, [this](QObject* removed) { Notification(removed); });
    // With AutoTweakApperance off, the page control is only watched for destruction: its tabs and
    // OnChange are left alone, and page changes never select a node.
    if (!AutoTweakApperance)
        return;
    TweakPageControlPages();
    // Saved only so the destructor can restore it; the connector's own handler does not call it.
    previousPageChange = pages->OnChange;
    pages->OnChange = [this] { OptionTree_PageControlChange(); };
    // Selects the node of the page that is already active.
    OptionTree_PageControlChange();
}

void TQzOptionsTree_Connector::Set_SpecialMissingNodeTabSheet(TabSheet* sheet)
{
    // The old sheet is disconnected whether or not the new one differs.
    if (missingNodeSheet)
        disconnect(missingObject, &QObject::destroyed, this, nullptr);
    missingNodeSheet = sheet;
    missingObject = sheet;
    if (sheet)
        connect(sheet, &QObject::destroyed, this, [this](QObject* removed) { Notification(removed); });
}

void TQzOptionsTree_Connector::Notification(QObject* removed)
{
    // Compared as plain objects: the control is already half destroyed.
    if (removed == static_cast<QObject*>(treeObject))
        treeView = nullptr, treeObject = nullptr;
    if (removed == static_cast<QObject*>(pageObject))
        pageControl = nullptr, pageObject = nullptr;
    if (removed == static_cast<QObject*>(missingObject))
        missingNodeSheet = nullptr, missingObject = nullptr;
}

void TQzOptionsTree_Connector::TweakPageControlPages()
{
    if (pageControl)
        SetCaptionVisibilities(false);
}

void TQzOptionsTree_Connector::TweakTreeControlNodes()
{
    if (!treeView)
        return;
    treeView->expandAll();
    // Keep the chosen node marked while the tree has no focus.
    QPalette colours = treeView->palette();
    // Inactive highlight colours are copied from the active ones.
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    treeView->setPalette(colours);
}

TabSheet* TQzOptionsTree_Connector::FindNamedTabSheet(const QString& text) const
{
    if (!pageControl)
        return nullptr;
    for (int i = 0; i < pageControl->PageCount(); ++i) {
        TabSheet* sheet = pageControl->Page(i);
        // The first page in page order wins, and it can match by either text. A node reading
        // "TabSheetBooks" finds the same page as one reading "Quote Books".
        if (sheet->caption() == text || sheet->objectName() == text)
            return sheet;
    }
    return nullptr;
}

TabSheet* TQzOptionsTree_Connector::FindChildNodeNamingPage(QTreeWidgetItem* node, QTreeWidgetItem** childFound) const
{
    // Depth first: each child is tried before its own descendants, and those before the next
    // sibling. For a node with children B and D, where only B's child C and D name pages, C's page
    // is returned.
    for (int i = 0; node && i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        if (TabSheet* sheet = FindNamedTabSheet(child->text(0))) {
            if (childFound)
                *childFound = child;
            return sheet;
        }
        if (TabSheet* sheet = FindChildNodeNamingPage(child, childFound))
            return sheet;
    }
    return nullptr;
}

QTreeWidgetItem* TQzOptionsTree_Connector::FindNodeMatchingTabSheet(TabSheet* sheet) const
{
    if (!treeView || !sheet)
        return nullptr;
    // Walks every item in the tree in pre-order, not just the top level, and returns the first
    // match.
    for (QTreeWidgetItemIterator it(treeView); *it; ++it) {
        const QString text = (*it)->text(0);
        if (text == sheet->caption() || text == sheet->objectName())
            return *it;
    }
    return nullptr;
}

void TQzOptionsTree_Connector::ReportMissing(const char* message, const QString& nodeText) const
{
    // For node "Fonts" and kNoPageWithCaption, the message ends with the node text in quotes
    // followed by a full stop.
    vl::ShowMessage(vl::ToStdString(QString::fromUtf8(message) + QLatin1Char('"') + nodeText + QStringLiteral("\".")));
}

void TQzOptionsTree_Connector::SelectNode(QTreeWidgetItem* node)
{
    if (treeView && node)
        treeView->setCurrentItem(node);
}

void TQzOptionsTree_Connector::DoOnTreeNodeChange(QTreeWidgetItem* node)
{
    if (!node || !pageControl)
        return;
    const QString text = node->text(0);
    // A node whose own text names a page always wins; NodeMissingMode is consulted only when no
    // page matches.
    if (TabSheet* sheet = FindNamedTabSheet(text)) {
        pageControl->SetActivePage(sheet);
        return;
    }
    switch (NodeMissingMode) {
    case tnmNothing:
        break;
    case tnmBlank:
        pageControl->SetActivePage(nullptr);
        break;
    case tnmMissingNodeTabsheet:
        // Without a fallback sheet this mode reports the node and leaves the page as it was.
        if (missingNodeSheet)
            pageControl->SetActivePage(missingNodeSheet);
        else
            ReportMissing(kMissingNodeSheetNotSet, text);
        break;
    case tnmChildShow:
    case tnmChildSwitch: {
        QTreeWidgetItem* child = nullptr;
        TabSheet* sheet = FindChildNodeNamingPage(node, &child);
        if (!sheet) {
            ReportMissing(kNoChildNamesPage, text);
            break;
        }
        pageControl->SetActivePage(sheet);
        // The reentrant tree change this selection raises returns at once, because inChange is
        // still set by the caller.
        if (NodeMissingMode == tnmChildSwitch)
            SelectNode(child);
        break;
    }
    case tnmError:
        ReportMissing(kNoPageWithCaption, text);
        break;
    }
}

bool TQzOptionsTree_Connector::Ignoring() const
{
    // True while a change handler is already running, which breaks the loop in which a tree change
    // moves the page and the page change moves the tree.
    return destroying || inChange;
}

void TQzOptionsTree_Connector::OptionTree_TreeViewChange(TreeView* sender, QTreeWidgetItem* node)
{
    if (Ignoring())
        return;
    inChange = true;
    // The page is moved only while the tree counts as visible, but the wrapped handler is still
    // called.
    if (treeView && pageControl && OwnVisible(treeView))
        DoOnTreeNodeChange(node);
    if (onChange)
        onChange(sender, node);
    // A handler that throws would leave inChange set, and every later change would then be
    // ignored.
    inChange = false;
}

void TQzOptionsTree_Connector::OptionTree_PageControlChange()
{
    if (Ignoring())
        return;
    inChange = true;
    // No node is selected when no page is active or no node matches.
    if (treeView && pageControl && OwnVisible(treeView) && pageControl->ActivePage())
        SelectNode(FindNodeMatchingTabSheet(pageControl->ActivePage()));
    inChange = false;
}

void TQzOptionsTree_Connector::OptionTree_PageControlChangeForce(TabSheet* sheet)
{
    if (!pageControl || !sheet)
        return;
    // Sets the page and then syncs the tree directly, without relying on the page control's
    // OnChange being wrapped.
    pageControl->SetActivePage(sheet);
    OptionTree_PageControlChange();
}

void TQzOptionsTree_Connector::CreateMissingTreeNodesFromPageControl()
{
    if (!treeView || !pageControl)
        return;
    for (int i = 0; i < pageControl->PageCount(); ++i) {
        TabSheet* sheet = pageControl->Page(i);
        const QString name = sheet->objectName().toLower();
        // Names are compared in lower case, so "TabSheetInternal" is skipped. The missing-node
        // sheet is skipped too.
        if (sheet == missingNodeSheet || name.contains(QLatin1String("internal")) ||
            name.contains(QLatin1String("hidden")))
            continue;
        // Only pages with no matching node get one, so calling this twice adds none.
        if (!FindNodeMatchingTabSheet(sheet))
            treeView->AddNode(sheet->caption());
    }
}

void TQzOptionsTree_Connector::ReCreateAllTreeNodesFromPageControl()
{
    if (!treeView)
        return;
    // Restores the earlier value rather than clearing it, so a call made from inside a handler
    // stays guarded.
    const bool wasInChange = inChange;
    inChange = true; // emptying the tree changes its current node
    treeView->clear();
    inChange = wasInChange;
    CreateMissingTreeNodesFromPageControl();
}

void TQzOptionsTree_Connector::SetCaptionVisibilities(bool visible)
{
    if (!pageControl)
        return;
    for (int i = 0; i < pageControl->PageCount(); ++i)
        pageControl->SetTabVisible(pageControl->Page(i), visible);
}

void TQzOptionsTree_Connector::UpdateTreeToMatchActivePage()
{
    OptionTree_PageControlChange();
}

void TQzOptionsTree_Connector::RemoveTabAndNodeByTabSheet(TabSheet* sheet)
{
    if (!sheet)
        return;
    if (pageControl)
        pageControl->SetTabVisible(sheet, false);
    if (QTreeWidgetItem* node = FindNodeMatchingTabSheet(sheet)) {
        const bool wasInChange = inChange;
        // Deleting the current item makes the tree change its current node; the flag keeps that
        // from moving the page.
        inChange = true;
        delete node;
        inChange = wasInChange;
    }
}
