// Dynamic quotes and image folder scripts.
#include "shell/mainform.h"

void TMainForm::ProcessMetaQuote(std::string&, BookStore*&, ConfigEntryBook*&, ZkVMonitor*)
{
    // Quotes are shown as they stand until the script interpreter is part of the program.
}

void TMainForm::RunImageListScriptsOnce(ZkConfigEntryManager*) {}
