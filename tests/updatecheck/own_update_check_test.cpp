// The own update check: the update descriptor, the option words and silences, and what the result
// dialog and the message box are given.
#include <gtest/gtest.h>

#include "tests/support/fifo_watch.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/temp_folder.h"
#include "tests/updatecheck/update_fakes.h"
#include "updatecheck/curl_downloader.h"
#include "updatecheck/own_update_check.h"

namespace {

// Expects no match in an empty or a missing folder. The folder "0.qzupdate" is passed over,
// "a.qzupdate.txt" does not end in the extension, and the match on the extension ignores case, so
// "A.QZUPDATE" is found before "b.qzupdate".
TEST(UpdateDescriptor, FirstQzupdateFileInListingOrderThatIsNoFolder)
{
    vl::test::TempFolder folder;
    EXPECT_EQ(ZK_FindUpdateDescriptorFile(folder.Path()), "");
    folder.MakeFolder("0.qzupdate");
    folder.Write("b.qzupdate", "");
    folder.Write("A.QZUPDATE", "");
    folder.Write("a.qzupdate.txt", "");
    EXPECT_EQ(ZK_FindUpdateDescriptorFile(folder.Path()), folder / "A.QZUPDATE");
    EXPECT_EQ(ZK_FindUpdateDescriptorFile(folder / "missing"), "");
}

TEST(UpdateDescriptor, TagsAreFoundOnOneLineAnywhereAndLaterLinesWin)
{
    vl::test::TempFolder folder;
    struct Case
    {
        std::string content;
        bool found;
        std::string webPage, version, remote;
    };
    // In these cases the result is true just when a WebPage tag is found. Case three yields the
    // last Version line ("2") even though nothing is found. Tags split over lines or closed before
    // they open give nothing, text inside a tag is kept as written, spaces and entities included,
    // and a tag after 1023 spaces is still read.
    for (const Case& c : {
             Case{"<WebPage>https://a/</WebPage> <Version>2.6</Version>", true, "https://a/", "2.6", ""},
             Case{"<WebPage>https://a/</WebPage> <Version>2.6</Version>\r\n", true, "https://a/", "2.6", ""},
             Case{"<Version>1</Version>\n<VersionFileRemote>http://v</VersionFileRemote>\n<Version>2</Version>\n",
                  false, "", "2", "http://v"},
             Case{"</WebPage>x<WebPage>\n<Version>\n2.6</Version>\n", false, "", "", ""},
             Case{"<?xml?><Update>\n  <WebPage> spaced &amp; </WebPage>\n</Update>\n", true, " spaced &amp; ", "", ""},
             Case{std::string(1023, ' ') + "<Version>3</Version>\n", false, "", "3", ""},
         }) {
        const std::string file = folder.Write("Vistaloom.qzupdate", c.content);
        // Each output starts as "old" so that the test shows a parse setting every output it does
        // not find to "".
        std::string webPage = "old", version = "old", remote = "old";
        EXPECT_EQ(ZK_ParseUpdateDescriptor(file, webPage, version, remote), c.found) << c.content;
        EXPECT_EQ(webPage, c.webPage) << c.content;
        EXPECT_EQ(version, c.version) << c.content;
        EXPECT_EQ(remote, c.remote) << c.content;
    }
    // Unlike the parse, reading a descriptor that does not exist returns false and leaves all
    // three outputs as they were.
    std::string webPage = "old", version = "old", remote = "old";
    EXPECT_FALSE(ZK_ReadUpdateDescriptor(folder / "none", webPage, version, remote));
    EXPECT_EQ(webPage + version + remote, "oldoldold");
}

TEST(UpdateDescriptor, AFifoInItsPlaceIsRefusedAtOnce)
{
    vl::test::TempFolder folder;
    vl::test::FifoWatch fifo(folder / "Vistaloom.qzupdate");
    std::string webPage, version, remote;
    // Finish reports true only if the watch had to open the FIFO to end a parse that was waiting
    // on it.
    EXPECT_FALSE(ZK_ParseUpdateDescriptor(fifo.Path(), webPage, version, remote));
    EXPECT_FALSE(fifo.Finish()) << "the FIFO was waited on";
}

TEST(ConvertLineEnds, EveryLineFeedGetsACarriageReturn)
{
    // A "\r" already in front of a "\n" still gets another one ("b\r\n" becomes "b\r\r\n"), and a
    // lone "\r" stays as it is.
    EXPECT_EQ(ZK_ConvertLineEnds("a\nb\r\nc\n\n"), "a\r\nb\r\r\nc\r\n\r\n");
    EXPECT_EQ(ZK_ConvertLineEnds("no breaks\r"), "no breaks\r");
    EXPECT_EQ(ZK_ConvertLineEnds(""), "");
}

class OwnUpdateCheck : public ::testing::Test
{
protected:
    // Points the descriptor's VersionFileRemote at the loopback site, so each run fetches
    // /app/version.txt from it.
    void Descriptor(const std::string& version, const std::string& webPage = "https://vistaloom.example/")
    {
        program.Write("Vistaloom.qzupdate", "<Update>\n<WebPage>" + webPage + "</WebPage>\n<VersionFileRemote>" +
                                                site.Url("/app/version.txt") + "</VersionFileRemote>\n<Version>" +
                                                version + "</Version>\n</Update>\n");
    }
    // Without news, the version file says WhatsNewFile none, and whatsnew.txt is neither served
    // nor, as the first test expects, requested.
    void Web(const std::string& version, const std::string& whatsNew = "")
    {
        site.Page("/app/version.txt", "<Program_Version>" + version + "</Program_Version>\n" +
                                          (whatsNew.empty() ? "<WhatsNewFile>none</WhatsNewFile>\n" : ""));
        if (!whatsNew.empty())
            site.Page("/app/whatsnew.txt", whatsNew);
    }
    void Run(const std::string& options, const std::string& caption = "", const std::string& name = "Vistaloom")
    {
        // The words the tests pass always go before "-check -closexits" and the scan folder, which
        // every run carries.
        ZK_CheckForUpdatesDirect(seams, name, program.Path(), caption,
                                 options + (options.empty() ? "" : " ") + "-check -closexits \"-scandir=/opt\"");
    }
    bool NothingShown() const { return dialog.shown.empty() && boxes.requests.empty(); }

    vl::test::TempFolder program;
    vl::test::TempFolder cache;
    // Points XDG_CACHE_HOME into a temporary folder for the fixture's life. It must come after
    // `cache`, whose path it reads, just as `seams` must come after the downloader, starter and
    // dialog it is built from.
    vl::test::ScopedEnv cacheHome{"XDG_CACHE_HOME", cache.Path()};
    vl::test::WebSite site;
    vl::update::CurlDownloader downloader{vl::update::DownloadLimits{1000, 1500, 10, 1 << 20}};
    vl::test::RecordingToolStarter starter;
    vl::test::RecordingResultDialog dialog;
    vl::update::UpdateCheckSeams seams{downloader, starter, dialog};
    vl::test::RecordingMessageBoxes boxes;
};

TEST_F(OwnUpdateCheck, WithoutCaptionOnlyNewsFromTheWebIsShown)
{
    // With no descriptor this run shows nothing; the later expectations count on that.
    Run("-show"); // no descriptor
    Descriptor("2.6");
    Web("2.6.0");
    // "2.6" against "2.6.0" counts as the same version, so nothing shows and only the version file
    // is fetched.
    Run("-show");
    EXPECT_TRUE(NothingShown());
    EXPECT_EQ(site.Paths(), (std::vector<std::string>{"/app/version.txt"}));

    Web("2.7", "@v2.7\nfaster\r\nsmaller\n@v2.6\nold\n");
    Run("-show");
    ASSERT_EQ(dialog.shown.size(), 1u);
    const vl::update::UpdateResultTexts& texts = dialog.shown[0];
    EXPECT_EQ(texts.caption, "Update Check for: Vistaloom");
    EXPECT_EQ(texts.title, "A new version of Vistaloom is available (v2.7).\r\n\r\n"
                           "You can now visit the web page and download the latest update.");
    // The news get the same line-end conversion as ZK_ConvertLineEnds, so "faster\r\n" becomes
    // "faster\r\r\n".
    EXPECT_EQ(texts.whatsNew, "@v2.7\r\nfaster\r\r\nsmaller\r\n@v2.6\r\nold\r\n");
    EXPECT_EQ(texts.programPage, "https://vistaloom.example/");
    EXPECT_EQ(texts.updaterPage, "");
    EXPECT_TRUE(boxes.requests.empty());
}

TEST_F(OwnUpdateCheck, NewerVersionWithoutWhatsNewPointsToTheWebPage)
{
    Descriptor("2.6");
    Web("2.7");
    Run("-show");
    // An empty program name gives the bare caption "Update Check" and leaves a double space where
    // the name goes in the text.
    Run("-show", "", "");
    ASSERT_EQ(dialog.shown.size(), 2u);
    EXPECT_EQ(dialog.shown[0].whatsNew, "Please visit the Vistaloom program web page for more information and to "
                                        "learn about the latest features.");
    EXPECT_EQ(dialog.shown[1].caption, "Update Check");
    EXPECT_EQ(dialog.shown[1].whatsNew, "Please visit the  program web page for more information and to "
                                        "learn about the latest features.");
}

TEST_F(OwnUpdateCheck, ErrorsAndOlderWebVersionsShowUnlessSilenced)
{
    // A missing version file (404) is reported as a download error that names the URL.
    Descriptor("2.6"); // the web has no version file: 404
    Run("-show");
    Web("2.5");
    Run("-show");
    ASSERT_EQ(dialog.shown.size(), 2u);
    EXPECT_EQ(dialog.shown[0].title, "ATTENTION:\r\n\r\nCould not download internet version file for Vistaloom at " +
                                         site.Url("/app/version.txt") +
                                         "\r\n\r\nYou can visit the web page and check for updates manually.");
    EXPECT_EQ(dialog.shown[1].title, "You have a newer version of Vistaloom (v2.6) than what's on the web (v2.5)."
                                     "\r\n\r\nYou can visit the web page and check for updates manually.");

    // With -silenterror the error and the older web version show nothing, so the count stays at 2
    // until the news of 2.7 add a third dialog.
    Run("-show -silenterror");
    Web("2.7");
    Run("-silenterror");
    EXPECT_EQ(dialog.shown.size(), 3u); // news still show
}

TEST_F(OwnUpdateCheck, UpToDateShowsAMessageBoxOnlyWithACaptionAndWithoutShowNew)
{
    Descriptor("2.6");
    Web("2.6");
    // -shownew and -nothingexit each keep the up-to-date result silent, even with a caption.
    for (const char* silent : {"-shownew", "-nothingexit"})
        Run(silent, "Checking");
    // A caption of "." also counts as none here, so no box is shown.
    Run("", ".");
    EXPECT_TRUE(NothingShown());
    Run("", "Checking");
    Run("", "Checking", "");
    ASSERT_EQ(boxes.requests.size(), 2u);
    EXPECT_EQ(boxes.requests[0].title, "Checking");
    EXPECT_EQ(boxes.requests[0].kind, vl::MessageKind::Information);
    EXPECT_EQ(boxes.requests[0].buttons, vl::MessageButtons::Ok);
    EXPECT_EQ(boxes.requests[0].text, "Vistaloom is up to date (v2.6).\r\n\r\n Update check complete.");
    // Without a program name the box says "The program" instead.
    EXPECT_EQ(boxes.requests[1].text, "The program is up to date (v2.6).\r\n\r\n Update check complete.");
    EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(OwnUpdateCheck, NoHelperWebMakesNoRequest)
{
    Descriptor("2.6");
    Web("2.7");
    Run("-nohelperweb");
    EXPECT_TRUE(NothingShown());
    Run("-nohelperweb", "Checking");
    // No page is requested in either run. Only the run with a caption shows a dialog, and its
    // title asks for a check by hand.
    EXPECT_TRUE(site.Paths().empty());
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0].caption, "Checking");
    EXPECT_EQ(dialog.shown[0].title, "You can visit the web page and check for updates manually.");
}

TEST_F(OwnUpdateCheck, WithoutAWebPageTheTitleSaysSoAndTheButtonGoes)
{
    // This descriptor has no WebPage tag, so the title says that no page could be found and
    // programPage stays empty.
    program.Write("Vistaloom.qzupdate", "<VersionFileRemote>" + site.Url("/app/version.txt") +
                                            "</VersionFileRemote>\n<Version>2.6</Version>\n");
    Web("2.7");
    Run("-show");
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0].title, "A new version of Vistaloom is available (v2.7).\r\n\r\n"
                                     "Could not determine web page to check.");
    EXPECT_EQ(dialog.shown[0].programPage, "");

    // The version file may name the page itself.
    site.Page("/app/version.txt", "<Program_Version>2.7</Program_Version>\n"
                                  "<Override_WebPage>https://moved.example/</Override_WebPage>\n");
    Run("-show");
    ASSERT_EQ(dialog.shown.size(), 2u);
    // An Override_WebPage in the version file supplies the page that the descriptor lacks.
    EXPECT_EQ(dialog.shown[1].programPage, "https://moved.example/");
}

} // namespace
