#include "shell/mainform.h"

int main(int argc, char** argv)
{
    return VistaloomMain(argc, argv);
}
