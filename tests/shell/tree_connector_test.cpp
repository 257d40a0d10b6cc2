// The options tree connector on a small tree and page control: matching by caption and name, the
// six modes for a node that names no page, and its messages.
#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "shell/options_tree_connector.h"
#include "tests/support/recording_message_boxes.h"

namespace {

// One window holds a tree and four pages, two of which share the caption Alpha. The nodes are one
// matched by caption, one by page name, a parent whose grandchild names Beta, and an orphan naming
// nothing.
class ConnectorTest : public ::testing::Test
{
protected:
    ConnectorTest()
    {
        auto* layout = new QVBoxLayout(&window);
        tree = new TreeView("Tree", &window);
        pages = new PageControl("Pages", &window);
        layout->addWidget(tree);
        layout->addWidget(pages);
        alpha = pages->AddPage("SheetAlpha", "Alpha");
        beta = pages->AddPage("SheetBeta", "Beta");
        twin = pages->AddPage("SheetTwin", "Alpha"); // same caption as the first page
        blank = pages->AddPage("SheetBlank", "Blank Parent Page");
        nodeAlpha = tree->AddNode("Alpha");
        nodeBetaByName = tree->AddNode("SheetBeta");
        parent = tree->AddNode("Group");
        // The child's text names no page, so the child modes must search past it to the
        // grandchild.
        child = new QTreeWidgetItem(parent, QStringList{"Nothing here"});
        grandChild = new QTreeWidgetItem(child, QStringList{"Beta"});
        orphan = tree->AddNode("Orphan");
        // Alpha is made active before the connector is attached, and the first test checks that
        // attaching then selects its node.
        pages->SetActivePage(alpha);
        connector.Set_ExtTreeView(tree);
        connector.Set_ExtPageControl(pages);
    }

    // Builds the expected box text from the prefix, the quoted caption and a full stop. For
    // example, Message("X ", "Orphan") gives X "Orphan".
    std::string Message(const char* prefix, const char* node) { return std::string(prefix) + "\"" + node + "\"."; }

    QWidget window;
    TreeView* tree;
    PageControl* pages;
    TabSheet *alpha, *beta, *twin, *blank;
    QTreeWidgetItem *nodeAlpha, *nodeBetaByName, *parent, *child, *grandChild, *orphan;
    TQzOptionsTree_Connector connector{"Connector"};
    // Tests read boxes.requests to check how many boxes were asked for and their text.
    vl::test::RecordingMessageBoxes boxes;
};

} // namespace

TEST_F(ConnectorTest, NodesChoosePagesByCaptionOrName)
{
    EXPECT_EQ(tree->currentItem(), nodeAlpha); // the active page selected its node
    // Every tab starts hidden, so pages are chosen only through the tree.
    for (int i = 0; i < pages->PageCount(); ++i)
        EXPECT_FALSE(pages->Page(i)->tabVisible());
    tree->setCurrentItem(nodeBetaByName);
    EXPECT_EQ(pages->ActivePage(), beta);
    tree->setCurrentItem(nodeAlpha);
    EXPECT_EQ(pages->ActivePage(), alpha); // the first of two pages with that caption
    EXPECT_TRUE(boxes.requests.empty());
    EXPECT_STREQ(TQzOptionsTree_Connector::ComponentVersion, "v1.05.01 - November 5, 2010");
}

TEST_F(ConnectorTest, ErrorModeReportsAndKeepsThePage)
{
    // tnmError is the mode in force without any setting. An orphan then asks for one box and
    // leaves Alpha active.
    ASSERT_EQ(connector.NodeMissingMode, tnmError);
    tree->setCurrentItem(orphan);
    EXPECT_EQ(pages->ActivePage(), alpha);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text,
              Message("Internal OptionsTree Error: Cannot find and switch to PageControl TabSheet\r\n with caption of ",
                      "Orphan"));
}

TEST_F(ConnectorTest, EveryMissingNodeMode)
{
    connector.NodeMissingMode = tnmNothing;
    tree->setCurrentItem(orphan);
    EXPECT_EQ(pages->ActivePage(), alpha);

    // Before each step the test moves to nodeAlpha, so the move to orphan or parent starts from a
    // known page.
    connector.NodeMissingMode = tnmBlank;
    tree->setCurrentItem(nodeAlpha);
    tree->setCurrentItem(orphan);
    EXPECT_EQ(pages->ActivePage(), nullptr);

    connector.NodeMissingMode = tnmMissingNodeTabsheet;
    tree->setCurrentItem(nodeAlpha);
    tree->setCurrentItem(orphan);
    ASSERT_EQ(boxes.requests.size(), 1u); // no sheet set yet
    EXPECT_EQ(boxes.requests[0].text,
              Message("Internal OptionsTree Error: The Special MissingNode TabSheet was not specified\r\n"
                      "It was expected because of missing node property value.\r\n Node caption is ",
                      "Orphan"));
    connector.Set_SpecialMissingNodeTabSheet(blank);
    tree->setCurrentItem(nodeAlpha);
    tree->setCurrentItem(orphan);
    EXPECT_EQ(pages->ActivePage(), blank);

    connector.NodeMissingMode = tnmChildShow;
    tree->setCurrentItem(nodeAlpha);
    tree->setCurrentItem(parent); // its grandchild "Beta" names a page, depth first
    EXPECT_EQ(pages->ActivePage(), beta);
    // tnmChildShow keeps parent selected, while tnmChildSwitch below moves the selection to the
    // grandchild.
    EXPECT_EQ(tree->currentItem(), parent);

    connector.NodeMissingMode = tnmChildSwitch;
    tree->setCurrentItem(nodeAlpha);
    tree->setCurrentItem(parent);
    EXPECT_EQ(pages->ActivePage(), beta);
    EXPECT_EQ(tree->currentItem(), grandChild);

    // Cleared so that the count checks only the failed child search.
    boxes.requests.clear();
    tree->setCurrentItem(orphan); // no children at all
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text,
              Message("Internal OptionsTree Error: Cannot find any captioned TabSheet matching\r\n"
                      " a child node which was fallback when failure to find TabSheet with caption of ",
                      "Orphan"));
}

TEST_F(ConnectorTest, KeptChangeHandlerRunsAfterTheConnector)
{
    // A second tree with its own OnChange handler, attached to a second connector. The handler
    // runs once and already sees Beta active.
    TreeView other("Other", &window);
    other.AddNode("Beta");
    TabSheet* seen = nullptr;
    int calls = 0;
    other.OnChange = [&](TreeView*, QTreeWidgetItem*) {
        ++calls;
        seen = pages->ActivePage();
    };
    TQzOptionsTree_Connector second("Second");
    second.Set_ExtPageControl(pages);
    second.Set_ExtTreeView(&other);
    other.setCurrentItem(other.topLevelItem(0));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, beta);
}

TEST_F(ConnectorTest, PageChoiceSelectsNodeAndHelpers)
{
    connector.OptionTree_PageControlChangeForce(beta);
    EXPECT_EQ(tree->currentItem(), nodeBetaByName);
    connector.SetCaptionVisibilities(true);
    EXPECT_TRUE(alpha->tabVisible());
    // Hides Beta's tab, after which the lookup for Beta's node returns the grandchild rather than
    // nodeBetaByName.
    connector.RemoveTabAndNodeByTabSheet(beta);
    EXPECT_FALSE(beta->tabVisible());
    EXPECT_EQ(connector.FindNodeMatchingTabSheet(beta), grandChild); // the next node naming it
    connector.ReCreateAllTreeNodesFromPageControl();
    // One node per caption: the twin page finds the node of its namesake.
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "Blank Parent Page");
    EXPECT_EQ(connector.FindNamedTabSheet("SheetTwin"), twin);
    EXPECT_EQ(connector.FindNamedTabSheet("alpha"), nullptr); // case-sensitive
}

TEST_F(ConnectorTest, ForgetsControlsThatGoAway)
{
    // Deleting the tree must clear the connector's pointer to it. The page change afterwards then
    // has no tree to select in.
    delete tree;
    tree = nullptr;
    EXPECT_EQ(connector.ExtTreeView(), nullptr);
    connector.OptionTree_PageControlChange(); // nothing to select, no crash
}
