/*
 * Checks two path predicates. HasDrive holds for a leading forward slash. IsNetworkPath holds for
 * two leading separators of the same kind; a mixed pair counts only as a drive.
 */
#include "platform/path_rules.h"

#include <gtest/gtest.h>

namespace {

struct PathCase
{
    const char* path;
    bool network;
    bool drive;
};

TEST(PathRules, DriveMeansAbsoluteAndNetworkMeansTwoSeparators)
{
    const PathCase cases[] = {
        {"", false, false},
        {"/", false, true},
        {"/home/x", false, true},
        {"//server/share", true, false},
        {"\\\\server\\share", true, false},
        {"relative/x", false, false},
        {"./x", false, false},
        {"\\single", false, false},
        {"/\\mixed", false, true},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(vl::IsNetworkPath(c.path), c.network) << c.path;
        EXPECT_EQ(vl::HasDrive(c.path), c.drive) << c.path;
    }
}

} // namespace
