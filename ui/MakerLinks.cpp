// SPDX-License-Identifier: GPL-3.0-or-later
// The maker's addresses and the texts that name them.
#include "ui/MakerLinks.h"

namespace salvora {

TMakerLinks MakerLinks() { return TMakerLinks{SALVORA_WEB_SITE, SALVORA_FEEDBACK_PAGE, SALVORA_SUPPORT_EMAIL}; }

std::string FeedbackNoteText(const TMakerLinks& links) {
  return "The button opens the feedback page of " + links.WebSite + ".";
}

std::string MailLink(const TMakerLinks& links) { return "mailto:" + links.Email; }

}  // namespace salvora
