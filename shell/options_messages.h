// Plain message boxes of the options side.
#pragma once

#include <QString>

void ShowOptionsMessage(const QString& text);
