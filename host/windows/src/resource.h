#pragma once

// The program's icon, for the window class and the file.
#define IDI_APP_ICON 101
