// SPDX-License-Identifier: GPL-3.0-or-later
// The user's thousands separator, from the locale the environment names.
#include <langinfo.h>
#include <locale.h>

#include "media/FileUtils.h"

namespace salvora {

std::string UserThousandsSeparator() {
  // The numeric category the environment names (LC_ALL, LC_NUMERIC, LANG),
  // looked up without touching the program's own locale.
  const locale_t user = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return ",";
  const char* separator = ::nl_langinfo_l(THOUSEP, user);
  std::string text = separator != nullptr ? separator : "";
  ::freelocale(user);
  return text.empty() ? "," : text;
}

}  // namespace salvora
