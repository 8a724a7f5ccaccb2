// The launcher: everything the program does lives in the application library.
#include "main/ApplicationMain.h"

int main(int argc, char** argv)
{
    return kavira::runApplication(argc, argv);
}
