/*
 * Holds the CSS for the file cards, dialogs, previews, transfer cards and wallpaper row in one
 * text, which the views reach through style classes.
 */
#include "app/screens/files/views/files_styles.h"

#include "app/components/theme.h"

namespace quatrima::files_ui {

// View code calls this before adding its classes, in constructors and for each dialog, so repeated
// calls are normal and rely on the installer's once-only behaviour.
void installFilesStyles() {
  // Some rules depend on where a class sits: q-file-size is styled separately under q-file-card
  // and q-file-dialog. Others need a second class for state, such as urgent, soon or plenty beside
  // q-file-remaining, and done beside q-transfer-icon. The three tones have equal weight, so a
  // label should carry one at a time. The names must match the strings in the views, as a mismatch
  // just leaves a widget unstyled.
  ui::installStylesheetOnce(R"css(
.q-file-card { background-color: #0a1220; border: 1px solid #1c2a40; border-radius: 14px; padding: 10px; }
.q-file-card .q-file-name { font-weight: bold; color: #ffffff; font-size: @fs(13); }
.q-file-card .q-file-size { color: #8a97ad; font-size: @fs(11); }
.q-file-remaining { font-size: @fs(10); }
.q-file-remaining.urgent { color: #ff3459; }
.q-file-remaining.soon { color: #ffbd45; }
.q-file-remaining.plenty { color: #38f6a1; }
.q-file-error { color: #ff3459; font-size: @fs(11); }
.q-file-preview { background-color: #000000; border-radius: 10px; }
.q-wallpaper-title { color: #ffffff; font-weight: bold; font-size: @fs(13); }
.q-wallpaper-subtitle { color: #8a97ad; font-size: @fs(11); }
.q-wallpaper-hint { color: #8a97ad; font-size: @fs(10); }
.q-wallpaper-sample { background-color: rgba(10, 18, 32, 0.85); color: #ffffff; border-radius: 12px; padding: 8px 14px; }
.q-wallpaper-tonal { background-image: none; background-color: rgba(85, 231, 255, 0.16); color: #55e7ff; border-radius: 10px; }
.q-file-preview-page { background-color: #000000; }
.q-file-preview-bar { background-color: #0a1220; border-bottom: 1px solid #1c2a40; }
.q-file-preview-title { color: #ffffff; font-weight: bold; font-size: @fs(14); }
.q-file-preview-error { color: #ffffff; font-size: @fs(13); }
.q-transfer-card { background-color: #0a1220; border: 1px solid #1c2a40; border-radius: 12px; padding: 6px 8px; }
.q-transfer-card .q-transfer-title { color: #ffffff; font-size: @fs(12); }
.q-transfer-card .q-transfer-icon { color: #55e7ff; }
.q-transfer-card .q-transfer-icon.done { color: #38f6a1; }
.q-transfer-card progressbar trough { min-height: 3px; }
.q-transfer-card progressbar progress { min-height: 3px; background-color: #55e7ff; }
.q-file-dialog { background-color: #0a1220; border: 1px solid #1c2a40; border-radius: 18px; padding: 18px; }
.q-file-dialog .q-file-dialog-title { color: #ffffff; font-weight: bold; font-size: @fs(15); }
.q-file-dialog .q-file-warning { color: #ffbd45; font-size: @fs(11); }
.q-file-dialog .q-file-size { color: #8a97ad; }
)css");
}

}  // namespace quatrima::files_ui
