// The launcher: everything the program does lives in the application library.
#include "shell/ui/ApplicationMain.h"

int main(int argc, char** argv)
{
    return kavira::runApplication(argc, argv);
}
