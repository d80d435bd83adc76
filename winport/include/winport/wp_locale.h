// Locale queries of the Windows API: the installed locales and the user's language.
#pragma once

#include "wp_types.h"

// Receives one locale identifier as 8 hexadecimal digits; FALSE stops the enumeration.
typedef BOOL (CALLBACK* LOCALE_ENUMPROCA) (LPSTR);

#define LCID_INSTALLED 0x00000001

// Calls the callback once per installed locale, until it returns FALSE. FALSE for a
// null callback or flags other than LCID_INSTALLED.
WINPORT_API BOOL WINAPI EnumSystemLocalesA (LOCALE_ENUMPROCA lpLocaleEnumProc, DWORD dwFlags);

// The current user's default language identifier.
WINPORT_API LANGID WINAPI GetUserDefaultLangID (void);
