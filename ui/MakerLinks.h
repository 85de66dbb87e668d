// SPDX-License-Identifier: GPL-3.0-or-later
// The maker's web site, feedback page and support address as the build sets
// them, and the texts that name them.
#pragma once

#include <string>

#include "ui/Wizard.h"

namespace salvora {

/// The addresses of the build settings SALVORA_WEB_SITE, SALVORA_FEEDBACK_PAGE
/// and SALVORA_SUPPORT_EMAIL.
[[nodiscard]] TMakerLinks MakerLinks();

/// FinishLabel5: "The button opens the feedback page of <web site>."
[[nodiscard]] std::string FeedbackNoteText(const TMakerLinks& links);
/// What a click on the About box's e-mail link opens: "mailto:" and the address.
[[nodiscard]] std::string MailLink(const TMakerLinks& links);

/// The About box's two notices, in UTF-8.
inline constexpr const char* kCopyrightText = "Copyright \u00A9 2026 the Salvora developers.";
inline constexpr const char* kLicenceText =
    "Salvora is free software: you may share and change it under the GNU General Public License, version 3 or "
    "later.";

}  // namespace salvora
