#include "platform/program_file.h"
#include "shell/mainform.h"

int main(int argc, char** argv)
{
    // Before anything can change the current folder.
    vl::InitProgramFilePath(argv[0]);
    VistaloomMain(argc, argv);
}
