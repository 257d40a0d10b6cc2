#include "shell/kiosk.h"

#include "platform/message_box.h"
#include "platform/program_file.h"
#include "platform/qt_strings.h"
#include "shell/program_ending.h"

#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kLibraryFile = "dwlGina3.dll";
const char* const kLibraryName = "dwlgina3.dll"; // as the system's search path is asked for it
const char* const kErrorCaption = "dWinlock Error";

void ShowDwlError(const std::string& text)
{
    vl::ShowMessage(text, vl::MessageKind::Error, kErrorCaption);
}

// Why a library file could not be loaded, as an errno code: dlopen sets none reliably.
int LoadError(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (access(path.c_str(), R_OK) != 0)
        return errno;
    return ENOEXEC; // there and readable, but no library that loads
}

// No library is loaded once the program has begun to end: the release that a session end runs
// while a load's box is up finds nothing to load, and the load that the box interrupted goes no
// further.
void* OpenLibrary(const std::string& path, int& error)
{
    if (ProgramEnding::HasBegun()) {
        error = ECANCELED;
        return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    error = handle != nullptr ? 0 : LoadError(path);
    return handle;
}

std::string FolderOf(const std::string& file)
{
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

} // namespace

const std::array<const char*, DwlLibrary::kEntryCount> DwlLibrary::kEntryNames = {
    "wlVersion",           "wlDisableKey",          "wlIsKeyDisabled",
    "wlGetDisabledKey",    "wlSetKeySendMessage",   "wlSetKeyPostMessage",
    "wlSetKeyCallback",    "wlRestoreAll",          "wlDisableItem",
    "wlIsItemDisabled",    "wlGetItemHandle",       "wlInstallDwl",
    "wlUninstallDwl",      "wlIsDwlInstalled",      "wlIsNTSystem",
    "wlNeedDwlInstall",    "wlExitWindows",         "wlWinVersion",
    "wlGetKeyState",       "wlSetKeyState",         "wlIsAdmin",
    "wlEnableAutologin",   "wlMapScancode",         "wlDisableDesktopIcon",
    "wlDesktopIconCount",  "wlRestoreDesktopIcons", "wlExit",
    "wlSetStartMenu",      "wlReplaceKey",          "wlGetDisabledMessage",
    "wlIsMessageDisabled", "wlDisableMessage"};

int DwlLibrary::DwlLoad()
{
    if (handle_ != nullptr)
        return 1;
    int error = 0;
    std::string path = FolderOf(vl::ProgramFilePath()) + kLibraryFile;
    handle_ = OpenLibrary(path, error);
    if (handle_ == nullptr && !rememberedFolder_.empty()) {
        path = rememberedFolder_;
        if (path.back() != '/')
            path += '/';
        path += kLibraryFile;
        handle_ = OpenLibrary(path, error);
    }
    if (handle_ == nullptr && !dwlQuiet_)
        ShowDwlError("Could not load dwlgina3.dll library from '" + path + "'." + std::to_string(error));
    if (handle_ == nullptr)
        handle_ = OpenLibrary(kLibraryName, error);
    if (handle_ == nullptr) {
        if (!dwlQuiet_)
            ShowDwlError("Could not load dwlgina3.dll library");
        dwlQuiet_ = true;
        return 0;
    }
    for (int i = 0; i < kEntryCount; ++i)
        entries_[i] = DwlGetProc(handle_, kEntryNames[i]);
    bound_.store(true, std::memory_order_release);
    return 1;
}

void* DwlLibrary::DwlGetProc(void* handle, const char* name)
{
    void* entry = dlsym(handle, name);
    if (entry == nullptr)
        ShowDwlError(std::string("Could find method ") + name);
    return entry;
}

template <typename Proc>
Proc DwlLibrary::Entry(const char* name) const
{
    for (int i = 0; i < kEntryCount; ++i) {
        if (std::string_view(kEntryNames[i]) == name)
            return reinterpret_cast<Proc>(entries_[i]);
    }
    return nullptr;
}

int DwlLibrary::DwlInit()
{
    return DwlLoad();
}

int DwlLibrary::DwlDisableKey(unsigned long window, unsigned key, unsigned modifiers, bool disable)
{
    if (DwlLoad() == 0)
        return 0;
    const auto call = Entry<DwlDisableKeyProc>("wlDisableKey");
    return call != nullptr ? call(window, key, modifiers, disable ? 1 : 0) : 0;
}

void DwlLibrary::DwlRestoreAll()
{
    if (DwlLoad() == 0)
        return;
    if (const auto call = Entry<DwlRestoreAllProc>("wlRestoreAll"))
        call();
}

void DwlLibrary::DwlDisableItem(int item, bool disable)
{
    if (DwlLoad() == 0)
        return;
    if (const auto call = Entry<DwlDisableItemProc>("wlDisableItem"))
        call(item, disable ? 1 : 0);
}

int DwlLibrary::DwlIsItemDisabled(int item)
{
    if (DwlLoad() == 0)
        return 0;
    const auto call = Entry<DwlIsItemDisabledProc>("wlIsItemDisabled");
    return call != nullptr ? call(item) : 0;
}

int DwlLibrary::DwlIsDwlInstalled()
{
    if (DwlLoad() == 0)
        return 0;
    const auto call = Entry<DwlIsDwlInstalledProc>("wlIsDwlInstalled");
    return call != nullptr ? call() : 0;
}

// --- The locks ------------------------------------------------------------------------------------

namespace {

// What the program passes to the library: item 5 then item 3 for the taskbar; the key calls for
// the Start-menu keys, Alt+F4 and Alt+Tab.
constexpr int kTaskbarItem = 5;
constexpr int kStartButtonItem = 3;
constexpr unsigned kModWin = 8;
constexpr unsigned kModAlt = 1;
constexpr unsigned kVkF4 = 0x73;
constexpr unsigned kVkTab = 9;

} // namespace

void KioskLocks::Setup(const QString& folder)
{
    kioskEngaged_.store(true);
    library_.SetRememberedFolder(vl::ToStdString(folder));
}

void KioskLocks::ApplyLocks(bool taskbar, bool keys, bool /*cad: Ctrl+Alt+Del is never blocked*/)
{
    // The first use loads the library, whose boxes run a message loop: a session end that comes
    // while one is up gives the display back before the load returns, and no lock follows it.
    library_.DwlInit();
    if (ProgramEnding::HasBegun())
        return;
    if (library_.DwlIsItemDisabled(kTaskbarItem) != 0 && taskbar)
        return;
    library_.DwlDisableItem(kTaskbarItem, taskbar);
    library_.DwlDisableItem(kStartButtonItem, taskbar);
    library_.DwlDisableKey(0, 0, kModWin, keys);
    library_.DwlDisableKey(0, kVkF4, kModAlt, keys);
    library_.DwlDisableKey(0, kVkTab, kModAlt, keys);
    library_.DwlIsDwlInstalled();
}

void KioskLocks::Release()
{
    if (!kioskEngaged_.exchange(false))
        return;
    library_.DwlRestoreAll();
}

void KioskLocks::ReleaseFromAnyThread()
{
    // Never loads the library here: a failed load would show its boxes on this thread.
    if (!library_.IsBound() || !kioskEngaged_.exchange(false))
        return;
    library_.DwlRestoreAll();
}

// Never destroyed, like the locks: a way out at exit() may still release them.
DwlLibrary& DwlProgramLibrary()
{
    static auto* library = new DwlLibrary;
    return *library;
}

namespace {

KioskLocks& ProgramLocks()
{
    static auto* locks = new KioskLocks(DwlProgramLibrary());
    return *locks;
}

} // namespace

void KioskSetup(const QString& folder)
{
    ProgramLocks().Setup(folder);
}

void KioskApplyLocks(bool taskbar, bool keys, bool cad)
{
    ProgramLocks().ApplyLocks(taskbar, keys, cad);
}

void KioskRelease()
{
    ProgramLocks().Release();
}

void KioskReleaseFromAnyThread()
{
    ProgramLocks().ReleaseFromAnyThread();
}
