// The kiosk locks of a full-screen run: the taskbar and the task-switching keys blocked through
// the outside key-locking library dwlGina3.dll, which is bound at run time on first use.
#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <string>

// The library's entry points as the program calls them (C linkage). The library's own meaning of
// the item, key and modifier numbers is its business; the program relies only on the values.
extern "C" {
using DwlIsItemDisabledProc = int (*)(int item);
using DwlDisableItemProc = int (*)(int item, int disable);
using DwlDisableKeyProc = int (*)(unsigned long window, unsigned key, unsigned modifiers, int disable);
using DwlIsDwlInstalledProc = int (*)();
using DwlRestoreAllProc = int (*)();
}

// The loader: binds the library once and wraps the five calls the program makes. Each wrapper
// loads the library first and, when that fails or the entry is missing, returns 0 without calling
// it. The program has one (DwlProgramLibrary); tests make their own.
class DwlLibrary
{
public:
    static constexpr int kEntryCount = 32;
    // Every entry bound at load, in the order they are looked up.
    static const std::array<const char*, kEntryCount> kEntryNames;

    // The folder looked in after the program's own: KioskSetup's folder.
    void SetRememberedFolder(const std::string& folder) { rememberedFolder_ = folder; }

    // 1 when the library is loaded (now or earlier), 0 when it cannot be. Looks beside the program
    // file, then in the remembered folder, then by name in the system's library path. The failure
    // boxes are shown until a load has failed completely once.
    int DwlLoad();
    // The entry's address, or null after a box that names it.
    static void* DwlGetProc(void* handle, const char* name);

    int DwlInit();
    int DwlDisableKey(unsigned long window, unsigned key, unsigned modifiers, bool disable);
    void DwlRestoreAll();
    void DwlDisableItem(int item, bool disable);
    int DwlIsItemDisabled(int item);
    int DwlIsDwlInstalled();
    // The library is loaded and its entries are bound; safe to ask from any thread.
    bool IsBound() const { return bound_.load(std::memory_order_acquire); }

private:
    template <typename Proc>
    Proc Entry(const char* name) const;

    void* handle_ = nullptr;
    bool dwlQuiet_ = false;
    std::string rememberedFolder_;
    std::array<void*, kEntryCount> entries_{};
    std::atomic<bool> bound_{false};
};

// Engages and releases the locks over a loader.
class KioskLocks
{
public:
    explicit KioskLocks(DwlLibrary& library) : library_(library) {}
    void Setup(const QString& folder);
    void ApplyLocks(bool taskbar, bool keys, bool cad);
    void Release();
    // Release for a way out off the main thread (the session-signal watchdog, exit()): only when
    // the library is bound already, and at most once together with Release.
    void ReleaseFromAnyThread();

private:
    DwlLibrary& library_;
    std::atomic<bool> kioskEngaged_{false};
};

// The program's one loader and one set of locks.
DwlLibrary& DwlProgramLibrary();

// The main window's calls: remember the folder and mark the locks engaged; hand the locks to the
// library; undo them all when they were engaged.
void KioskSetup(const QString& folder);
void KioskApplyLocks(bool taskbar, bool keys, bool cad);
void KioskRelease();
void KioskReleaseFromAnyThread();
