// The disk number that a card label ("SD-card%d:%c") names.
#pragma once

#include "platform/platform.h"

// The integer after "SD-card", read as "%d" reads it (blanks and a sign
// before the digits); -1 when the text does not begin with "SD-card" and an
// integer, or when the integer does not fit an int.
int ParseDiskNumber(LPCTSTR lpszLabel);
