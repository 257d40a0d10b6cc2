// The kiosk locks of a full-screen run.
#pragma once

#include <QString>

void KioskSetup(const QString& folder);
void KioskApplyLocks(bool taskbar, bool keys, bool cad);
void KioskRelease();
