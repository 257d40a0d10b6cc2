// The look of the program's windows as start-up sets it before the first window is made.
#pragma once

// The platform's own widget style, except for the menu bar's extension arrow, which is drawn
// here: Qt's own comes from an image file whose reading loads every image format plugin.
void InstallProgramStyle();
