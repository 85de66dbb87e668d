// SPDX-License-Identifier: GPL-3.0-or-later
// The maker's web site, feedback page and support address, as the build sets them.
#pragma once

#include "ui/Wizard.h"

namespace salvora::qt {

[[nodiscard]] inline TMakerLinks MakerLinks() {
  return TMakerLinks{SALVORA_WEB_SITE, SALVORA_FEEDBACK_PAGE, SALVORA_SUPPORT_EMAIL};
}

}  // namespace salvora::qt
