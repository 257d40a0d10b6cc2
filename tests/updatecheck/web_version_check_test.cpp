// The web version check against a loopback web server: version comparison, the version file's own
// redirections, the what's-new text and the failures that end in a message.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_folder.h"
#include "tests/updatecheck/update_fakes.h"
#include "updatecheck/curl_downloader.h"
#include "updatecheck/web_version_check.h"

namespace {

using vl::test::WebSite;

// Wraps the version tag in HTML with CR LF line ends. The extra lines go inside the body, after
// the version line.
std::string VersionFile(const std::string& version, const std::string& extraLines = "")
{
    return "<html><body>\r\n<Program_Version>" + version + "</Program_Version>\r\n" + extraLines + "</body></html>\r\n";
}

class WebVersionCheck : public ::testing::Test
{
protected:
    // Runs after each test. The error_code overload of is_empty keeps the check from throwing when
    // the Quazelworks folder was never made; in that case the exists test passes instead.
    void TearDown() override
    {
        // Every local copy is gone once the check is over.
        std::error_code ignored;
        EXPECT_TRUE(std::filesystem::is_empty(cache / "Quazelworks", ignored) ||
                    !std::filesystem::exists(cache / "Quazelworks"));
    }

    // Each field starts with a distinct value, so a test can tell which outputs the check wrote
    // and which it left alone.
    struct Result
    {
        int outcome = 0;
        std::string webPage = "https://caller.example/page";
        std::string message = "untouched";
        std::string remoteVersion;
        std::string whatsNewText = "caller's text";
        std::string whatsNewSection = "caller's section";
    };
    // Uses the fixture's downloader without the optional time limit argument that the time-limit
    // test passes.
    Result Check(const std::string& url, const std::string& localVersion)
    {
        Result r;
        r.outcome = ZK_CheckWebVersion(downloader, "Vistaloom", url, localVersion, r.webPage, r.message,
                                       r.remoteVersion, r.whatsNewText, r.whatsNewSection);
        return r;
    }

    vl::test::TempFolder cache;
    // Pointing XDG_CACHE_HOME at the temporary folder keeps the downloaded copies inside it, where
    // TearDown looks for them.
    vl::test::ScopedEnv cacheHome{"XDG_CACHE_HOME", cache.Path()};
    // The last limit caps a download's size in bytes: DownloadsStopAtTheirSizeLimit gets a
    // 100-byte file from a cap of 100.
    vl::update::CurlDownloader downloader{vl::update::DownloadLimits{1000, 1500, 10, 4 * 1024 * 1024}};
    WebSite site;
};

// Outcomes: 0 for equal, 1 when the web version is newer, 2 when the local one is newer, and -1
// for a missing or malformed version. A missing part counts as equal to zero, "2.10" is above
// "2.9" because parts compare as numbers, and blanks around parts do not matter.
TEST(CompareVersions, ComparesPartByPartAsNumbers)
{
    struct Case
    {
        const char* local;
        const char* remote;
        int outcome;
    };
    for (const Case& c :
         {Case{"2.6", "2.6", 0}, Case{"2.6", "2.6.0", 0}, Case{"2.6", "2.6.1", 1}, Case{"2.10", "2.9", 2},
          Case{"2.9", "2.10", 1}, Case{"2.6b", "2.6", 0}, Case{"1..5", "1..3", 0}, Case{" 3 . 1", "3.1", 0},
          Case{"2.6", "-1.0", -1}, Case{"-1", "2", -1}, Case{"", "2.6", -1}}) {
        std::string message = "untouched";
        EXPECT_EQ(ZK_CompareVersions("Vistaloom", c.local, c.remote, message), c.outcome)
            << c.local << " against " << c.remote;
        // The message is written only when the outcome is not 0. The checks below show the text
        // for each other outcome.
        if (c.outcome == 0) {
            EXPECT_EQ(message, "untouched");
        }
    }
    std::string message;
    ZK_CompareVersions("Vistaloom", "2.6", "2.7", message);
    EXPECT_EQ(message, "A new version of Vistaloom is available (v2.7).");
    ZK_CompareVersions("Vistaloom", "2.10", "2.9", message);
    EXPECT_EQ(message, "You have a newer version of Vistaloom (v2.10) than what's on the web (v2.9).");
    ZK_CompareVersions("Vistaloom", "2.6", "-1.0", message);
    EXPECT_EQ(message, "Version information for Vistaloom in wrong format.");
    ZK_CompareVersions("Vistaloom", "", "2.6", message);
    EXPECT_EQ(message, "Local version information for Vistaloom not found.");
}

TEST(SelectWhatsNewSection, TakesWhatIsNewInEitherOrder)
{
    // The first text uses "@v" markers with LF ends. The second uses bare "@" markers and a lone
    // CR between its sections.
    const std::string newestFirst = "intro\n@v2.7\nfaster\n@v2.6.1\nolder fixes\n";
    const std::string oldestFirst = "@2.6.1\nolder fixes\r@2.7\nfaster\n";
    struct Case
    {
        std::string text;
        std::string local;
        std::string expected;
    };
    for (const Case& c :
         {Case{newestFirst, "2.6.1", "intro\n@v2.7\nfaster\n"}, Case{oldestFirst, "2.6.1", "@2.7\nfaster\n"},
          Case{newestFirst, "2.5", newestFirst},                     // no marker of the installed version
          Case{"@2.6.1 then @2.7\n", "2.6.1", "@2.6.1 then @2.7\n"}, // no section after it
          Case{"@v2.6 first\n@v2.6.1\n@v2.7 new\n", "2.6", "@v2.6.1\n@v2.7 new\n"}}) {
        std::string section;
        ZK_SelectWhatsNewSection(c.text, c.local, "2.7", section);
        EXPECT_EQ(section, c.expected) << c.text;
    }
    std::string section;
    // The call returns 1 when a section was cut out, and -1 with an emptied section when the
    // installed version equals the web version.
    EXPECT_EQ(ZK_SelectWhatsNewSection("@v2.7 new\n@v2.6.1 old", "2.6.1", "2.7", section), 1);
    EXPECT_EQ(ZK_SelectWhatsNewSection("@v2.7 new", "2.7", "2.7", section), -1);
    EXPECT_EQ(section, "");
}

TEST(ReadVersionTag, ReadsLinesInPiecesOf1023Bytes)
{
    vl::test::TempFolder folder;
    const std::string tag = "<Program_Version>2.7</Program_Version>";
    struct Case
    {
        std::string content;
        std::string expected;
    };
    for (const Case& c :
         {Case{"junk\n" + tag, "2.7"}, // last line without a line end
          Case{std::string(1023, 'x') + tag + "\n", "2.7"},
          Case{std::string(1020, 'x') + tag + "\n", ""}, // split across two pieces
          Case{"</Program_Version><Program_Version>2.7\n", ""}, Case{std::string("zero\0", 5) + tag + "\n", ""},
          Case{"<Program_Version></Program_Version>\n" + tag, ""},
          Case{"a <Program_Version> 2.7 </Program_Version> b\n<Program_Version>3</Program_Version>", " 2.7 "}}) {
        std::string value = "stale";
        ZK_ReadVersionTag(folder.Write("version.txt", c.content), value, "Program_Version");
        EXPECT_EQ(value, c.expected) << c.content.substr(0, 40);
    }
    std::string value = "stale";
    // A missing file gives false and clears the stale value.
    EXPECT_FALSE(ZK_ReadVersionTag(folder / "missing.txt", value, "Program_Version"));
    EXPECT_EQ(value, "");
}

TEST_F(WebVersionCheck, EqualAndOlderWebVersionsFetchNoWhatsNew)
{
    site.Page("/app/version.txt", VersionFile("2.6.0"));
    Result equal = Check(site.Url("/app/version.txt"), "2.6");
    EXPECT_EQ(equal.outcome, 0);
    EXPECT_EQ(equal.message, "untouched");
    // The web version is returned exactly as written, "2.6.0", not normalised to the local form.
    EXPECT_EQ(equal.remoteVersion, "2.6.0");

    Result older = Check(site.Url("/app/version.txt"), "2.10");
    EXPECT_EQ(older.outcome, 2);
    EXPECT_EQ(older.message, "You have a newer version of Vistaloom (v2.10) than what's on the web (v2.6.0).");
    EXPECT_EQ(older.whatsNewText, "caller's text");
    // Two version file requests, one per check: neither the equal case nor the older case fetched
    // a what's-new text.
    EXPECT_EQ(site.Paths(), (std::vector<std::string>{"/app/version.txt", "/app/version.txt"}));
}

TEST_F(WebVersionCheck, NewerVersionFetchesTheWhatsNewTextFromWhereTheFileSays)
{
    const std::string news = "@v2.7\nfaster\n@v2.6\nolder\n";
    site.Page("/app/notes.txt", news);
    site.Page("/app/whatsnew.txt", "@2.7 default\n");
    site.Page("/elsewhere/news.txt", "absolute\n");
    struct Case
    {
        std::string extra;
        std::string path; // what's-new path asked for, empty for none
        std::string text;
        std::string section;
    };
    const std::string absolute = site.Url("/elsewhere/news.txt");
    // A relative WhatsNewFile is resolved against the version file's folder. An empty or absent
    // tag gives whatsnew.txt there, and an absolute address is used as it is. "none" fetches
    // nothing, and a failed fetch leaves the caller's text and section alone while the outcome
    // stays 1.
    for (const Case& c :
         {Case{"<WhatsNewFile>notes.txt</WhatsNewFile>", "/app/notes.txt", news, "@v2.7\nfaster\n"},
          Case{"", "/app/whatsnew.txt", "@2.7 default\n", "@2.7 default\n"},
          Case{"<WhatsNewFile></WhatsNewFile>", "/app/whatsnew.txt", "@2.7 default\n", "@2.7 default\n"},
          Case{"<WhatsNewFile>" + absolute + "</WhatsNewFile>", "/elsewhere/news.txt", "absolute\n", "absolute\n"},
          Case{"<WhatsNewFile>none</WhatsNewFile>", "", "caller's text", "caller's section"},
          Case{"<WhatsNewFile>gone.txt</WhatsNewFile>", "/app/gone.txt", "caller's text", "caller's section"}}) {
        site.Page("/app/version.txt", VersionFile("2.7", c.extra + "\n"));
        // The site keeps its request history across cases, so only the requests of this case are
        // compared.
        const std::size_t before = site.Paths().size();
        Result r = Check(site.Url("/app/version.txt"), "2.6");
        EXPECT_EQ(r.outcome, 1) << c.extra;
        EXPECT_EQ(r.message, "A new version of Vistaloom is available (v2.7).");
        EXPECT_EQ(r.whatsNewText, c.text) << c.extra;
        EXPECT_EQ(r.whatsNewSection, c.section) << c.extra;
        std::vector<std::string> expected{"/app/version.txt"};
        if (!c.path.empty())
            expected.push_back(c.path);
        const std::vector<std::string> paths = site.Paths();
        EXPECT_EQ(std::vector<std::string>(paths.begin() + long(before), paths.end()), expected) << c.extra;
    }
}

TEST_F(WebVersionCheck, WebPageOverrideReplacesTheCallersPageWhateverTheOutcome)
{
    // The override applies even though the outcome is 2, because local 2.0 is newer than 1.0. The
    // empty override below leaves the caller's page.
    site.Page("/v.txt", VersionFile("1.0", "<Override_WebPage>https://new.example/</Override_WebPage>\n"));
    EXPECT_EQ(Check(site.Url("/v.txt"), "2.0").webPage, "https://new.example/");
    site.Page("/v.txt", VersionFile("1.0", "<Override_WebPage></Override_WebPage>\n"));
    EXPECT_EQ(Check(site.Url("/v.txt"), "2.0").webPage, "https://caller.example/page");
}

TEST_F(WebVersionCheck, FailedDownloadsEndInTheirMessage)
{
    // A 404, a port where nothing listens, a server that never answers, another scheme.
    const std::string closed = "http://127.0.0.1:" + std::to_string(vl::test::ClosedPort()) + "/v.txt";
    // The empty raw answer stands for a server that never replies, so that download has to end on
    // the downloader's time limits.
    site.Raw("/stall.txt", "");
    for (const std::string& url :
         {site.Url("/missing.txt"), closed, site.Url("/stall.txt"), std::string("file:///etc/hostname")}) {
        Result r = Check(url, "2.6");
        EXPECT_EQ(r.outcome, -1) << url;
        EXPECT_EQ(r.message, "Could not download internet version file for Vistaloom at " + url);
        EXPECT_EQ(r.remoteVersion, "");
    }
    // Only the 404 and the stalled page reached the site. The closed port and the file address
    // made no request to it.
    EXPECT_EQ(site.Paths(), (std::vector<std::string>{"/missing.txt", "/stall.txt"}));
}

TEST_F(WebVersionCheck, MissingRemoteVersionNamesTheFinalAddress)
{
    // The first file only redirects. The message names both the final address and the one the
    // check began with.
    site.Page("/a.txt", "<Override_VersionFileRemote>" + site.Url("/b.txt") + "</Override_VersionFileRemote>\n");
    site.Page("/b.txt", "<Program_Version></Program_Version>\n");
    Result r = Check(site.Url("/a.txt"), "2.6");
    EXPECT_EQ(r.outcome, -1);
    EXPECT_EQ(r.message, "Remote version information for Vistaloom not found in " + site.Url("/b.txt") +
                             " (originally " + site.Url("/a.txt") + " before redirect");
}

TEST_F(WebVersionCheck, VersionFileRedirectionsAreFollowedTenTimesAtMost)
{
    // A chain of ten redirections ends at a version file.
    for (int i = 0; i < 10; ++i)
        site.Page("/hop" + std::to_string(i) + ".txt", "<Override_VersionFileRemote>" +
                                                           site.Url("/hop" + std::to_string(i + 1) + ".txt") +
                                                           "</Override_VersionFileRemote>\n");
    // The ten hops are followed, giving 11 downloads with the last at hop10.
    site.Page("/hop10.txt", VersionFile("2.6"));
    EXPECT_EQ(Check(site.Url("/hop0.txt"), "2.6").outcome, 0);
    EXPECT_EQ(site.Paths().size(), 11u);
    EXPECT_EQ(site.Paths().back(), "/hop10.txt");

    // A loop: the 11th redirection is refused after exactly 11 downloads.
    site.Page("/a.txt", VersionFile("2.7", "<Override_VersionFileRemote>" + site.Url("/b.txt") +
                                               "</Override_VersionFileRemote>\n"));
    site.Page("/b.txt", "<Override_VersionFileRemote>" + site.Url("/a.txt") + "</Override_VersionFileRemote>\n");
    Result r = Check(site.Url("/a.txt"), "2.6");
    EXPECT_EQ(r.outcome, -1);
    EXPECT_EQ(r.message, "Too many redirect Overrides for Vistaloom found in " + site.Url("/b.txt") + " (originally " +
                             site.Url("/a.txt") + " before redirect");
    // 11 more downloads, on top of the 11 from the chain above.
    EXPECT_EQ(site.Paths().size(), 22u);

    // A redirection to the address being fetched is not followed.
    site.Page("/self.txt", VersionFile("2.6", "<Override_VersionFileRemote>" + site.Url("/self.txt") +
                                                  "</Override_VersionFileRemote>\n"));
    // One download only: the version is read from the same file and compared, giving 0.
    EXPECT_EQ(Check(site.Url("/self.txt"), "2.6").outcome, 0);
    EXPECT_EQ(site.Paths().size(), 23u);
}

TEST_F(WebVersionCheck, OneTimeLimitHoldsForAllTheDownloadsOfACheck)
{
    // Every answer takes half a second, well within one download's own limit; a chain of ten
    // redirections takes over five seconds, against a limit of two for the whole check.
    using namespace std::chrono_literals;
    // Each single download may take 10 seconds, so no single 500 ms answer fails on its own; only
    // the 2-second limit for the whole check can stop the chain.
    vl::update::CurlDownloader patient{vl::update::DownloadLimits{10000, 10000, 10, 4 * 1024 * 1024}};
    const auto chain = [&](const std::string& name, const std::string& end) {
        for (int i = 0; i < 10; ++i)
            site.SlowPage("/" + name + std::to_string(i),
                          "<Override_VersionFileRemote>" + site.Url("/" + name + std::to_string(i + 1)) +
                              "</Override_VersionFileRemote>\n",
                          500ms);
        site.SlowPage("/" + name + "10", end, 500ms);
        return site.Url("/" + name + "0");
    };
    const std::string versionChain = chain("v", VersionFile("2.6"));
    Result r;
    r.outcome = ZK_CheckWebVersion(patient, "Vistaloom", versionChain, "2.6", r.webPage, r.message, r.remoteVersion,
                                   r.whatsNewText, r.whatsNewSection, 2s);
    EXPECT_EQ(r.outcome, -1);
    EXPECT_TRUE(r.message.starts_with("Could not download internet version file for Vistaloom at " + site.Url("/v")))
        << r.message;
    EXPECT_TRUE(r.message.ends_with(" (originally " + versionChain + " before redirect)")) << r.message;
    // Fewer than 11 requests means the chain was cut before its last file.
    EXPECT_LT(site.Paths().size(), 11u);

    // The what's-new text shares the limit with the version file: the check still reports the news.
    site.Page("/app/version.txt",
              VersionFile("2.7", "<WhatsNewFile>" + chain("w", "@v2.7 new\n") + "</WhatsNewFile>\n"));
    r = Result();
    r.outcome = ZK_CheckWebVersion(patient, "Vistaloom", site.Url("/app/version.txt"), "2.6", r.webPage, r.message,
                                   r.remoteVersion, r.whatsNewText, r.whatsNewSection, 2s);
    // A what's-new text that cannot be fetched in time does not turn the outcome into -1. Text and
    // section keep the caller's values.
    EXPECT_EQ(r.outcome, 1);
    EXPECT_EQ(r.whatsNewText, "caller's text");
    EXPECT_EQ(r.whatsNewSection, "caller's section");
}

TEST_F(WebVersionCheck, HttpRedirectsAreFollowedToHttpOnly)
{
    site.Raw("/moved.txt",
             trawlix_test::LoopbackHttpServer::Response("302 Found", "", "Location: " + site.Url("/v.txt") + "\r\n"));
    site.Page("/v.txt", VersionFile("2.6"));
    EXPECT_EQ(Check(site.Url("/moved.txt"), "2.6").outcome, 0);
    site.Raw("/tofile.txt",
             trawlix_test::LoopbackHttpServer::Response("302 Found", "", "Location: file:///etc/hostname\r\n"));
    EXPECT_EQ(Check(site.Url("/tofile.txt"), "2.6").outcome, -1);
}

TEST_F(WebVersionCheck, WhatsNewTextIsCutAtItsLimitAndAtAZeroByte)
{
    site.Page("/v.txt", VersionFile("2.7"));
    std::string huge(1500000, '\x9c');
    // 1500000 bytes that begin with a marker line. The text is cut to its first 999999 bytes, and
    // the non-UTF-8 bytes are kept byte for byte.
    huge.replace(0, 6, "@v2.7\n");
    site.Page("/whatsnew.txt", huge);
    Result r = Check(site.Url("/v.txt"), "2.6");
    EXPECT_EQ(r.outcome, 1);
    EXPECT_EQ(r.whatsNewText, huge.substr(0, 999999));

    // The length of 22 keeps the zero byte in the page, and the text ends just before it.
    site.Page("/whatsnew.txt", std::string("@v2.7 new\nbefore\0after", 22));
    r = Check(site.Url("/v.txt"), "2.6");
    EXPECT_EQ(r.whatsNewText, "@v2.7 new\nbefore");
}

TEST_F(WebVersionCheck, DownloadsStopAtTheirSizeLimit)
{
    vl::update::CurlDownloader small{vl::update::DownloadLimits{1000, 1500, 10, 100}};
    site.Page("/big.txt", std::string(100000, 'b'));
    // The file gets mode 0600. The test removes it itself, because TearDown expects no copies
    // left.
    const std::string file =
        small.DownloadToCacheFile(site.Url("/big.txt"), std::chrono::steady_clock::now() + std::chrono::seconds(10));
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::filesystem::file_size(file), 100u);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::remove(file);
}

} // namespace
