#include "platform/font_substitutes.h"

#include <QFont>

namespace vl {

void InstallFontSubstitutes()
{
    // Liberation Sans has Arial's metrics; "Microsoft Sans Serif" and "Tahoma" are close to them,
    // while fontconfig's default sans-serif is a good deal wider and pushes the dialogs' captions
    // out of their pages.
    QFont::insertSubstitution("Microsoft Sans Serif", "Liberation Sans");
    QFont::insertSubstitution("Tahoma", "Liberation Sans");
    QFont::insertSubstitution("Arial", "Liberation Sans");
    QFont::insertSubstitution("Times New Roman", "Liberation Serif");
}

} // namespace vl
