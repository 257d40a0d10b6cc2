// The cell base and the debug cell.
#include "screen/image_frame.h"
#include "screen/sbase_frame.h"

#include <QPlainTextEdit>
#include <QWidget>
#include <gtest/gtest.h>

TEST(CellBase, PlacementClearsTheFlagsSetsTheRectangleAndStaysHidden)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    TImageFrame cell;
    cell.SetShowFileName(true); // lost: placing clears both flags
    cell.SetFileName("/pictures/a.jpg");
    // The name is set only so the check below can show that placing clears it.
    cell.setObjectName("old");
    EXPECT_TRUE(cell.PlaceAt(&window, 10, 20, 300, 200));
    EXPECT_FALSE(cell.GetShowFileName());
    EXPECT_FALSE(cell.contentAssigned);
    EXPECT_TRUE(cell.objectName().isEmpty());
    EXPECT_EQ(cell.parentWidget(), &window);
    EXPECT_TRUE(cell.isHidden());
    int left = 0, top = 0, width = 0, height = 0;
    cell.GetFrameBounds(left, top, width, height);
    EXPECT_EQ((std::vector<int>{left, top, width, height}), (std::vector<int>{10, 20, 300, 200}));

    // Placing clears the flag only when it happens; it can be set again afterwards.
    cell.SetShowFileName(true);
    EXPECT_TRUE(cell.GetShowFileName());

    cell.DetachFrame();
    EXPECT_EQ(cell.parentWidget(), nullptr);
    // A second detach on a cell with no parent leaves it without one.
    cell.DetachFrame(); // twice is harmless
    EXPECT_EQ(cell.parentWidget(), nullptr);
}

TEST(CellBase, BaseOperationsDoNothing)
{
    TDebugFrame cell;
    // The frame number starts at a marked value so the check below shows the base LoadContent
    // leaves it untouched.
    int movieFrame = 42;
    cell.LoadContent(movieFrame);
    cell.FastUpdate();
    cell.RefreshCaption();
    EXPECT_EQ(movieFrame, 42);
    EXPECT_FALSE(cell.WantsFastUpdate());
}

TEST(DebugCell, MemoStartsWithItsHeaderAndTakesLines)
{
    TDebugFrame cell;
    EXPECT_EQ(cell.Text(), "Debug Info:");
    cell.AddLine("Picked Monitor: 1");
    // Markup is appended as literal text, so the tags come back unchanged in the memo's text.
    cell.AddLine("<b>plain</b>");
    EXPECT_EQ(cell.Text(), "Debug Info:\nPicked Monitor: 1\n<b>plain</b>");
    // The memo sits inside the container panel rather than directly in the cell.
    EXPECT_EQ(cell.Memo->parentWidget(), cell.ContainerPanel);
}
