// File version information (GetFileVersionInfoA and friends).
#pragma once

#include <windows.h>
