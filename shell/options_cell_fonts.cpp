/*
 * Gives text cells fonts taken from the options dialog's font sample labels at each request: a
 * random pick among the checked slots, and a date font only while its group is checked. A single
 * function-local instance is shared by every caller.
 */
#include "shell/options_cell_fonts.h"

#include "shell/optionsform.h"
#include "utility/zk_random.h"

#include <vector>

FontSpec OptionsCellFonts::ChooseRandomFont()
{
    // OptionsForm must already be set, because it is dereferenced without a check.
    const std::pair<CheckGroupBox*, FontSampleLabel*> fontSlots[] = {
        {OptionsForm->acCheckGroupBoxFont1, OptionsForm->LabelFont1},
        {OptionsForm->acCheckGroupBoxFont2, OptionsForm->LabelFont2},
        {OptionsForm->acCheckGroupBoxFont3, OptionsForm->LabelFont3},
        {OptionsForm->acCheckGroupBoxFont4, OptionsForm->LabelFont4},
    };
    std::vector<FontSpec> enabled;
    for (const auto& [group, label] : fontSlots) {
        if (group->isChecked())
            enabled.push_back(label->fontSpec());
    }
    // Slot 1 serves even when it is switched off.
    if (enabled.empty())
        enabled.push_back(OptionsForm->LabelFont1->fontSpec());
    // With slots 2 and 4 checked, enabled holds two specs and the bounds passed are 0 and 1.
    return enabled[ZK_RandomInt(0, int(enabled.size()) - 1)];
}

std::optional<FontSpec> OptionsCellFonts::DateFont()
{
    // An unchecked date group gives no date font, and the choice is left to the cell.
    if (!OptionsForm->acCheckGroupBoxFontDate->isChecked())
        return std::nullopt;
    return OptionsForm->LabelFontDate->fontSpec();
}

OptionsCellFonts& TheOptionsCellFonts()
{
    // Created on the first call and kept for the rest of the run.
    static OptionsCellFonts fonts;
    return fonts;
}
