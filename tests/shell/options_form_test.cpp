#include <gtest/gtest.h>

#include "shell/optionsform.h"
#include "shell/settings_table.h"

TEST(OptionsForm, EveryTableControlExists)
{
    TOptionsForm form;
    for (const SettingSpec& spec : SettingsTable())
        EXPECT_NE(form.findChild<QObject*>(QString::fromStdString(spec.control)), nullptr) << spec.control;
    EXPECT_EQ(form.acNumberEditAutoAdvanceSeconds->value(), 30);
}
