// A file mapped for the search: its bytes as they are, one mapping at a time, and a file that
// shrinks under the mapping reads as zero bytes past its new end instead of killing the program.

#include "scraper/mapped_file.h"
#include "scraper/scrape_match.h"
#include "tests/scraper/trawlix_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using trawlix::MappedFile;
using trawlix_test::TempFolder;

class MappedFileTest : public ::testing::Test
{
protected:
    TempFolder folder;
    const std::string content = std::string(3 * 4096 + 100, 'x');
    const std::string path = folder.Write("page.txt", content);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ~MappedFileTest() override { ::close(fd); }
};

TEST_F(MappedFileTest, OneMappingAtATime)
{
    {
        const MappedFile mapped(fd, content.size() - 1);
        EXPECT_EQ(mapped.Bytes(), content.substr(0, content.size() - 1));
        EXPECT_TRUE(MappedFile(fd, 10).Bytes().empty()); // the first one stands
    }
    EXPECT_EQ(MappedFile(fd, 10).Bytes(), "xxxxxxxxxx");
    EXPECT_TRUE(MappedFile(fd, 0).Bytes().empty());
}

TEST_F(MappedFileTest, AFileThatShrinksReadsAsZeroBytes)
{
    const MappedFile mapped(fd, content.size());
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    const std::string_view bytes = mapped.Bytes();
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'x'), 100);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\0'), static_cast<long>(content.size() - 100));

    // The search over what is left ends as over a file of 100 bytes.
    std::ostringstream out, err;
    trawlix::ScrapeOptions options;
    options.out = &out;
    options.err = &err;
    options.greedy = options.multiple = true;
    options.bufferIndex = 0;
    trawlix::ResultList results;
    const trawlix::SearchExpression expression("x+|y", false);
    EXPECT_EQ(trawlix::RunSearchLoop(bytes, expression, results, options), trawlix::SearchOutcome::Matched);
    ASSERT_EQ(results.Size(), 1u);
    EXPECT_EQ(results[0], std::string(100, 'x'));
}

// A SIGBUS that is not a read of the mapping still ends the program.
TEST_F(MappedFileTest, OtherBusErrorsAreNotSwallowed)
{
    EXPECT_DEATH(
        {
            const MappedFile mapped(fd, content.size());
            std::raise(SIGBUS);
        },
        "");
}

} // namespace
