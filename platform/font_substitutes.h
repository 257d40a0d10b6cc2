// The Windows fonts that the forms and the default settings name are not installed here.
#pragma once

namespace vl {

// Maps the Windows interface and text fonts onto installed fonts with the same metrics where one
// exists, so that the forms keep the proportions they were laid out for. A QFont keeps the family
// it was given; only the font drawn changes.
void InstallFontSubstitutes();

} // namespace vl
