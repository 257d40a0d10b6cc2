// A stand-in for the key-locking library: exports the 32 entry points (all but the one named by
// DWL_STANDIN_WITHOUT, when defined) and appends every call of the five the program makes to the
// file named by $VL_DWL_LOG, one line per call. Items disabled through it read back as disabled
// until wlRestoreAll, as the real library's do.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

// Filled by wlDisableItem, emptied by wlRestoreAll, and read by wlIsItemDisabled; it lasts as long
// as the loaded library.
std::set<int> disabledItems;

// Does nothing when VL_DWL_LOG is unset or the file cannot be opened. The file is opened in append
// mode and closed on every call, so each line is written before the call returns and earlier lines
// are kept.
void Log(const std::string& line)
{
    const char* path = std::getenv("VL_DWL_LOG");
    if (path == nullptr)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

} // namespace

// Each export made by this macro takes no arguments, returns 0 and writes nothing to the log.
#define DWL_OTHER_ENTRY(name)                                                                                          \
    extern "C" __attribute__((visibility("default"))) int name()                                                       \
    {                                                                                                                  \
        return 0;                                                                                                      \
    }

// Returns 1 while the item is in the set, so a disable reads back until it is undone or
// wlRestoreAll runs.
extern "C" __attribute__((visibility("default"))) int wlIsItemDisabled(int item)
{
    Log("wlIsItemDisabled " + std::to_string(item));
    return disabledItems.count(item) != 0 ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int wlDisableItem(int item, int disable)
{
    Log("wlDisableItem " + std::to_string(item) + " " + std::to_string(disable));
    // A nonzero disable adds the item and zero removes it; either way the call reports success
    // with 1.
    if (disable != 0)
        disabledItems.insert(item);
    else
        disabledItems.erase(item);
    return 1;
}

#ifndef DWL_STANDIN_WITHOUT_DISABLE_KEY
// Left out when DWL_STANDIN_WITHOUT_DISABLE_KEY is defined, so a build can run the program against
// a library without this entry point. The call is only logged and keeps no state.
extern "C" __attribute__((visibility("default"))) int wlDisableKey(unsigned long window, unsigned key,
                                                                   unsigned modifiers, int disable)
{
    Log("wlDisableKey " + std::to_string(window) + " " + std::to_string(key) + " " + std::to_string(modifiers) + " " +
        std::to_string(disable));
    return 1;
}
#endif

// Always reports the library as installed.
extern "C" __attribute__((visibility("default"))) int wlIsDwlInstalled()
{
    Log("wlIsDwlInstalled");
    return 1;
}

extern "C" __attribute__((visibility("default"))) int wlRestoreAll()
{
    Log("wlRestoreAll");
    disabledItems.clear();
    return 1;
}

// The remaining entry points, one export each, all returning 0.
DWL_OTHER_ENTRY(wlVersion)
DWL_OTHER_ENTRY(wlIsKeyDisabled)
DWL_OTHER_ENTRY(wlGetDisabledKey)
DWL_OTHER_ENTRY(wlSetKeySendMessage)
DWL_OTHER_ENTRY(wlSetKeyPostMessage)
DWL_OTHER_ENTRY(wlSetKeyCallback)
DWL_OTHER_ENTRY(wlGetItemHandle)
DWL_OTHER_ENTRY(wlInstallDwl)
DWL_OTHER_ENTRY(wlUninstallDwl)
DWL_OTHER_ENTRY(wlIsNTSystem)
DWL_OTHER_ENTRY(wlNeedDwlInstall)
DWL_OTHER_ENTRY(wlExitWindows)
DWL_OTHER_ENTRY(wlWinVersion)
DWL_OTHER_ENTRY(wlGetKeyState)
DWL_OTHER_ENTRY(wlSetKeyState)
DWL_OTHER_ENTRY(wlIsAdmin)
DWL_OTHER_ENTRY(wlEnableAutologin)
DWL_OTHER_ENTRY(wlMapScancode)
DWL_OTHER_ENTRY(wlDisableDesktopIcon)
DWL_OTHER_ENTRY(wlDesktopIconCount)
DWL_OTHER_ENTRY(wlRestoreDesktopIcons)
DWL_OTHER_ENTRY(wlExit)
DWL_OTHER_ENTRY(wlSetStartMenu)
DWL_OTHER_ENTRY(wlReplaceKey)
DWL_OTHER_ENTRY(wlGetDisabledMessage)
DWL_OTHER_ENTRY(wlIsMessageDisabled)
DWL_OTHER_ENTRY(wlDisableMessage)
