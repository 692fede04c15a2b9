// The looks of the account security views beyond the theme: headings, grey and coloured texts,
// the cards of sessions and warnings, the recovery codes, the red buttons.
#pragma once

namespace quatrima::security {

void installSecurityStyles();

}  // namespace quatrima::security
