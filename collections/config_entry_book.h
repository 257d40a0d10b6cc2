// The file-collection entry of a quote book: its store and its own image list.
#pragma once

#include <memory>
#include <string>

#include "collections/book_store.h"
#include "collections/config_entry.h"
#include "collections/config_manager.h"

class ConfigEntryBook : public ConfigEntry
{
public:
    BookStore store;
    std::unique_ptr<ZkConfigEntryManager> images; // pictures of the book's own folder

    // An empty book (the script book of dynamic quotes).
    ConfigEntryBook();
    // Reads the book's header; without a title the entry name serves.
    ConfigEntryBook(std::string path, const std::string& baseFolder);
    ~ConfigEntryBook() override;

    bool IsEnabled() override;
    // Reads the quotes again when they were held; otherwise they stay in the file.
    void Refresh() override;

    // The full path up to its last "/"; "" when there is none.
    std::string GetFolder() const;
    // Points the own image list at the book's folder with the picture masks; ScanImages does this
    // first, then scans.
    void SetUpImageList();
    int ScanImages();
    void ClearImages();
    int GetImageCount() const;
    std::string GetImageFolders() const;
    // Stored unchanged (not normalised).
    void SetImageFolders(const std::string& list);
};

// The picture and movie masks of every image list.
inline constexpr const char* kImageFileMasks =
    "*.bmp|*.png|*.jpg2000|*.tif|*.tiff|*.gif|*.jpg|*.avi|*.mpg|*.mpeg|*.mp4|*.wmv";
// The scripts that run before an image folder's pictures are used; an image list's scan notes them.
inline constexpr const char* kImageFolderScriptName = "runimages.dat";

// What makes a list an image list: the picture masks, files only, subfolders too, and its folder
// scripts noted by its scans.
void UseImageListScan(ZkConfigEntryManager& list);
