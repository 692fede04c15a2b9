// The file views' stylesheet, installed once on first use.
#pragma once

namespace quatrima::files_ui {

void installFilesStyles();

}  // namespace quatrima::files_ui
