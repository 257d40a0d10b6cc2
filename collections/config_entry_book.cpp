/*
 * Ties a quote book's store to the entry a scan found and gives each book a list of the pictures
 * in its folder. The constructor reads only the header, so a new book has a title before its
 * quotes are counted or loaded, taking the entry name when the header has none.
 */
#include "collections/config_entry_book.h"

#include "utility/zk_text.h"

namespace {
std::unique_ptr<ZkConfigEntryManager> NewImageList()
{
    auto images = std::make_unique<ZkConfigEntryManager>();
    images->markDuplicates = false;
    return images;
}
} // namespace

ConfigEntryBook::ConfigEntryBook() : images(NewImageList()) {}

ConfigEntryBook::ConfigEntryBook(std::string path, const std::string& baseFolder)
    : ConfigEntry(std::move(path), baseFolder), images(NewImageList())
{
    store.LoadFile(fullPath, false, false);
    if (store.GetTitle().empty())
        store.SetTitle(GetName());
}

ConfigEntryBook::~ConfigEntryBook()
{
    store.Clear();
    images.reset();
}

bool ConfigEntryBook::IsEnabled()
{
    return store.enabled;
}

void ConfigEntryBook::Refresh()
{
    const bool held = store.keepInMemory;
    store.Clear();
    // Reads the book again and restores the held or not held state it had before.
    store.EnsureLoaded(held);
}

std::string ConfigEntryBook::GetFolder() const
{
    std::string folder = fullPath;
    std::string fileName;
    ZK_LastToken(folder, fileName, '/');
    return folder;
}

void UseImageListScan(ZkConfigEntryManager& list)
{
    list.SetFileMask(kImageFileMasks, false, true);
    list.folderScriptName = kImageFolderScriptName;
}

void ConfigEntryBook::SetUpImageList()
{
    images->SetFolders(GetFolder());
    UseImageListScan(*images);
}

int ConfigEntryBook::ScanImages()
{
    // Each time, the list is pointed at the book's folder, emptied and filled by a fresh scan; the
    // return value is its new size.
    SetUpImageList();
    images->ClearEntries();
    images->Rescan(true);
    return static_cast<int>(images->entries.size());
}

void ConfigEntryBook::ClearImages()
{
    images->ClearEntries();
}

int ConfigEntryBook::GetImageCount() const
{
    return static_cast<int>(images->entries.size());
}

std::string ConfigEntryBook::GetImageFolders() const
{
    return images->GetFolders();
}

void ConfigEntryBook::SetImageFolders(const std::string& list)
{
    images->folders = list;
}
