// No key-locking library is bound yet: engaging and releasing the locks changes nothing.
#include "shell/kiosk.h"

void KioskSetup(const QString&) {}
void KioskApplyLocks(bool, bool, bool) {}
void KioskRelease() {}
