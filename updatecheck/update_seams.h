// What the update check asks of the world outside its own logic: downloads, the updater tool's
// start and the result dialog. The program hands in the real ones (libcurl, posix_spawn, the Qt
// dialog); tests hand in fakes or real ones pointed at a loopback server. Message boxes go through
// the program's message-box interface (platform/message_box.h).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vl::update {

// When the downloads of one update check must be over, all of them together.
using Deadline = std::chrono::steady_clock::time_point;

class UrlDownloader
{
public:
    virtual ~UrlDownloader() = default;
    // Fetches the address into a new private local file and returns its path; the empty text when
    // the download failed or could not end by the deadline. The caller owns the file.
    virtual std::string DownloadToCacheFile(const std::string& url, Deadline deadline) = 0;
};

class ToolStarter
{
public:
    virtual ~ToolStarter() = default;
    // Starts the program with these arguments (argv[1] on) in the working folder and returns at
    // once; false when it could not be started.
    virtual bool Start(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& workingFolder) = 0;
};

// The five texts of the update result dialog.
struct UpdateResultTexts
{
    std::string programPage; // empty: the program page button is hidden
    std::string updaterPage; // empty: the updater page button is hidden
    std::string caption;
    std::string title;
    std::string whatsNew;
};

class UpdateResultDialog
{
public:
    virtual ~UpdateResultDialog() = default;
    // Shows the dialog and returns when the user has closed it.
    virtual void Run(const UpdateResultTexts& texts) = 0;
};

struct UpdateCheckSeams
{
    UrlDownloader& downloader;
    ToolStarter& toolStarter;
    UpdateResultDialog& resultDialog;
};

} // namespace vl::update
