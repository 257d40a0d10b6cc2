// Ties a tree of page names to a page control: choosing a node shows the page whose caption (or
// object name) equals the node's text, and choosing a page selects its node. It knows nothing of
// the pages' contents; it only matches texts.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "platform/controls/page_control.h"
#include "platform/controls/tree_view.h"

enum TEnumQzTreeNodeMissingMode {
    tnmNothing,             // leave the page as it is
    tnmBlank,               // show no page
    tnmMissingNodeTabsheet, // show MissingNodeTabSheet
    tnmChildShow,           // show the page of the first descendant node that names one
    tnmChildSwitch,         // the same, and select that node
    tnmError,               // report the node (the default)
};

class TQzOptionsTree_Connector : public QObject
{
public:
    using ChangeEvent = std::function<void(TreeView* sender, QTreeWidgetItem* node)>;

    explicit TQzOptionsTree_Connector(const QString& name, QObject* owner = nullptr);
    ~TQzOptionsTree_Connector() override;

    // Published properties.
    TreeView* ExtTreeView() const { return treeView; }
    PageControl* ExtPageControl() const { return pageControl; }
    TabSheet* MissingNodeTabSheet() const { return missingNodeSheet; }
    ChangeEvent OnChange() const { return onChange; }
    TEnumQzTreeNodeMissingMode NodeMissingMode = tnmError;
    bool AutoTweakApperance = true;
    static constexpr const char* ComponentVersion = "v1.05.01 - November 5, 2010";

    void Set_ExtTreeView(TreeView* tree);
    void Set_ExtPageControl(PageControl* pages);
    void Set_SpecialMissingNodeTabSheet(TabSheet* sheet);
    void Set_OnChangeEvent(ChangeEvent handler) { onChange = std::move(handler); }

    // A tree or page control that goes away is forgotten.
    void Notification(QObject* removed);

    void TweakPageControlPages();
    void TweakTreeControlNodes();
    TabSheet* FindNamedTabSheet(const QString& text) const;
    TabSheet* FindChildNodeNamingPage(QTreeWidgetItem* node, QTreeWidgetItem** childFound) const;
    QTreeWidgetItem* FindNodeMatchingTabSheet(TabSheet* sheet) const;
    QTreeWidgetItem* FindTreeNodeForTabSheet(TabSheet* sheet) const { return FindNodeMatchingTabSheet(sheet); }
    void DoOnTreeNodeChange(QTreeWidgetItem* node);
    void OptionTree_TreeViewChange(TreeView* sender, QTreeWidgetItem* node);
    void OptionTree_PageControlChange();
    void OptionTree_PageControlChangeForce(TabSheet* sheet);
    void CreateMissingTreeNodesFromPageControl();
    void ReCreateAllTreeNodesFromPageControl();
    void SetCaptionVisibilities(bool visible);
    void UpdateTreeToMatchActivePage();
    void RemoveTabAndNodeByTabSheet(TabSheet* sheet);

private:
    bool Ignoring() const;
    void SelectNode(QTreeWidgetItem* node);
    void ReportMissing(const char* message, const QString& nodeText) const;

    // Plain pointers, cleared by Notification when their control is destroyed.
    TreeView* treeView = nullptr;
    PageControl* pageControl = nullptr;
    TabSheet* missingNodeSheet = nullptr;
    QObject* treeObject = nullptr;
    QObject* pageObject = nullptr;
    QObject* missingObject = nullptr;
    ChangeEvent onChange;
    std::function<void()> previousPageChange;
    bool inChange = false;
    bool destroying = false;
};

// The connector's messages (their node text, quoted, and a full stop follow).
extern const char* const kMissingNodeSheetNotSet; // M1
extern const char* const kNoChildNamesPage;       // M2
extern const char* const kNoPageWithCaption;      // M3
