/*
 * Holds the CSS for the sign-in screen and the terms page and hands it to the theme's installer,
 * which takes care of installing it once. Rules are scoped by widget name: those under
 * #quatrima-auth need an ancestor with the name `AuthView` gives itself, and the terms rules need
 * one named quatrima-terms.
 */
#include "app/screens/auth/views/auth_view_styles.h"

#include "app/components/theme.h"

namespace quatrima {

void installAuthViewStyles() {
  // The @fs(n) marks are not GTK CSS; the installer has to turn them into sizes before GTK parses
  // the sheet. The error and primary colours appear here as literals and again as constants in the
  // header, so a change to one needs the other. The q-invalid class is switched by
  // `ConsentBox::setInvalid`.
  ui::installStylesheetOnce(R"CSS(
#quatrima-auth { background-color: #000000; }
#quatrima-auth .q-auth-title { font-size: @fs(22); font-weight: 800; color: #FFFFFF; }
#quatrima-auth .q-auth-subtitle { font-size: @fs(13); color: #9FB0C7; }
#quatrima-auth .q-field-label { font-size: @fs(13); font-weight: 600; color: #C9D6EA; }
#quatrima-auth .q-field-note { font-size: @fs(12); color: #8294AD; }
#quatrima-auth .q-consent-box {
  background-color: #05080F;
  border: 1px solid #263C54;
  border-radius: 14px;
  padding: 6px 8px;
}
#quatrima-auth .q-consent-box.q-invalid { border-color: #FF5C7A; }
#quatrima-auth .q-consent-box label { font-size: @fs(13); color: #DCE6F5; }
#quatrima-auth .q-terms-error { color: #FF5C7A; font-weight: 800; font-size: @fs(13); }
#quatrima-auth .q-status-line { font-size: @fs(13); }
#quatrima-auth .q-recovery-code { font-size: @fs(13); color: #31EF9B; font-weight: 700; }
#quatrima-auth .q-done-mark { color: #31EF9B; }
#quatrima-auth .q-two-factor-icon { color: #55E7FF; }
#quatrima-auth button.q-submit { min-height: 44px; font-size: @fs(14); }
#quatrima-auth button.q-outlined { padding: 8px 14px; }
#quatrima-terms { background-color: #000000; }
#quatrima-terms .q-terms-heading { font-size: @fs(18); font-weight: 800; color: #FFFFFF; }
#quatrima-terms .q-terms-version { font-size: @fs(12); color: #8FA3BD; }
#quatrima-terms .q-terms-intro {
  border: 1px solid #263C54;
  border-radius: 14px;
  padding: 14px 16px;
  background-color: #05080F;
}
#quatrima-terms .q-terms-section-title { font-size: @fs(17); font-weight: 900; color: #FFFFFF; }
#quatrima-terms .q-terms-body { font-size: @fs(14); color: #B9C6DA; }
#quatrima-terms .q-terms-number { font-size: @fs(12); font-weight: 800; color: #55E7FF; }
#quatrima-terms .q-terms-bar { border-color: #1B2A3D; border-style: solid; }
)CSS");
}

}  // namespace quatrima
