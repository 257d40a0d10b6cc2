// Showing the options dialog and taking its result.
#include "shell/mainform.h"

void TMainForm::ShowOptions(bool) {}
void TMainForm::OptionsClosed(int) {}
void TMainForm::AcceptOptions(bool) {}
void TMainForm::CancelOptions() {}
void TMainForm::ResumeDisplay() {}
void TMainForm::ShowCursorForDialog() {}
