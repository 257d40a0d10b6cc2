// A rescan of 100,000 files in 1,000 folders with the twelve picture and movie masks, against
// `find DIR -type f` over the same tree (warm cache). Target: at most 1.5 times find's time.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "collections/config_entry_book.h"
#include "collections/config_manager.h"
#include "peer_timing.h"

namespace {

// 10 folders of 99 subfolders each (1,000 folders), 100 pictures and movies in each folder;
// one file in ten shares its stem with the one before (IMG_8.mp4 beside IMG_8.tif), so that
// some names are duplicates.
void MakeTree(const std::string& root)
{
    const char* extensions[] = {"jpg", "png", "JPG", "gif", "tif", "mp4", "bmp", "tiff", "avi", "wmv"};
    for (int top = 0; top < 10; ++top) {
        const std::string topFolder = root + "/Album " + std::to_string(top);
        for (int sub = -1; sub < 99; ++sub) {
            const std::string folder = sub < 0 ? topFolder : topFolder + "/Event" + std::to_string(sub);
            std::filesystem::create_directories(folder);
            for (int file = 0; file < 100; ++file)
                std::ofstream(folder + "/IMG_" + std::to_string(file % 10 == 5 ? file - 1 : file) + "." +
                              extensions[file % 10]);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const std::string root = folder + "/vl_bench_photos";
    if (!std::filesystem::exists(root + "/Album 9/Event98/IMG_99.wmv")) {
        std::printf("making 100,000 files in 1,000 folders under %s\n", root.c_str());
        MakeTree(root);
    }
    // One collection rescanned again and again, as the program rescans its image list.
    ZkConfigEntryManager images;
    images.SetFolders(root);
    images.SetFileMask(kImageFileMasks, false, true);
    bool peerRan = true;
    const vl::bench::BestTimes best =
        vl::bench::CompareBest(7, vl::bench::Timed([&] { images.Rescan(true); }), vl::bench::Timed([&] {
                                   peerRan = vl::bench::RunQuietly({"find", root, "-type", "f"});
                               }));
    if (!peerRan) {
        std::fprintf(stderr, "find did not run\n");
        return 2;
    }
    const std::size_t found = images.entries.size();
    std::size_t duplicates = 0;
    for (const ConfigEntry* entry : images.entries)
        duplicates += entry->duplicateName ? 1 : 0;
    std::printf("entries found: %zu, marked as duplicate names: %zu\n", found, duplicates);
    return vl::bench::Report("rescan", "find -type f", best.ours, best.peer, 1.5);
}
