/*
 * Holds the account security views' stylesheet as one string, which the views reach only through
 * the class names they add to their widgets. Renaming a selector therefore also means changing the
 * add_class calls that use it.
 */
#include "app/screens/security/views/security_styles.h"

#include "app/components/theme.h"

namespace quatrima::security {

void installSecurityStyles() {
  // The @fs(n) sizes are not plain GTK CSS, so this text cannot go straight into a
  // Gtk::CssProvider. The red buttons set background-image to none because a theme's button image
  // would be drawn over background-color. Tabs carry a transparent 2px bottom border so that
  // checking one only colours it and moves nothing.
  ui::installStylesheetOnce(
      ".q-sec-title { font-size: @fs(20); font-weight: 900; color: #FFFFFF; }\n"
      ".q-sec-heading { font-size: @fs(17); font-weight: 800; color: #FFFFFF; }\n"
      ".q-sec-status { font-size: @fs(12); color: #91A1B8; }\n"
      ".q-sec-grey { color: #91A1B8; }\n"
      ".q-sec-cyan { color: #55E7FF; }\n"
      ".q-sec-green { color: #42F5A7; }\n"
      ".q-sec-amber { color: #FFC857; }\n"
      ".q-sec-red { color: #FF6D83; }\n"
      ".q-sec-card { background-color: rgba(255, 255, 255, 0.04); border: 1px solid rgba(255, 255, 255, 0.08);"
      " border-radius: 14px; padding: 12px; }\n"
      ".q-sec-muted-card { background-color: rgba(255, 97, 120, 0.133); }\n"
      ".q-sec-codes-card { background-color: rgba(66, 245, 167, 0.133); border-radius: 14px; padding: 14px; }\n"
      ".q-sec-secret { font-family: monospace; font-weight: 800; color: #55E7FF; }\n"
      ".q-sec-codes { font-family: monospace; font-weight: 800; color: #FFFFFF; font-size: @fs(15); }\n"
      ".q-sec-chip { background-color: rgba(85, 231, 255, 0.15); color: #55E7FF; border-radius: 10px;"
      " padding: 2px 10px; font-size: @fs(12); }\n"
      ".q-theme button.q-sec-danger { background-image: none; background-color: #C9283E; color: #FFFFFF; }\n"
      ".q-theme button.q-sec-disable { background-image: none; background-color: #FF3459; color: #FFFFFF; }\n"
      ".q-theme button.q-sec-signout { color: #FF6D83; }\n"
      ".q-theme button.q-sec-signout:disabled { opacity: 0.35; }\n"
      ".q-sec-tabs button { padding: 6px 18px; border-radius: 0; border-bottom: 2px solid transparent; }\n"
      ".q-sec-tabs button:checked { border-bottom-color: #55E7FF; color: #FFFFFF; }\n");
}

}  // namespace quatrima::security
