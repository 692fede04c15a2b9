// The view: a GTK widget that hosts the app module and owns the engine's messenger.
//
// Life of a view:
//  1. `qtk_view_new(project)` creates it; nothing runs yet.
//  2. When it is realised, it loads the app module (or takes the one `qtk::preloadAppModule`
//     loaded ahead) and calls its entry (on the next idle turn, so everything the runner
//     registers right after realising is in place first).
//  3. On the loop turn after the app module has put its root widget inside the view, the view
//     lays it out at the window's size and emits "first-frame"; the runner shows the window
//     then, so it never shows empty.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "toolkit/embedder/app_entry.h"
#include "toolkit/embedder/plugin_registrar.h"
#include "toolkit/embedder/project.h"

namespace qtk {
class BinaryMessenger;
}

G_BEGIN_DECLS

#define QTK_TYPE_VIEW (qtk_view_get_type())
G_DECLARE_FINAL_TYPE(QtkView, qtk_view, QTK, VIEW, GtkEventBox)

// Creates a view for the project (the project is copied; the caller may release it at once).
QtkView* qtk_view_new(const qtk::Project* project);

// The colour painted behind the app module's widgets.
void qtk_view_set_background_color(QtkView* view, const GdkRGBA* color);

// The native side of the engine's messenger: the runner and plugins install their channels here.
qtk::BinaryMessenger* qtk_view_get_messenger(QtkView* view);

// Whether "first-frame" has been emitted.
gboolean qtk_view_has_first_frame(QtkView* view);

G_END_DECLS

namespace qtk {

// Calls the app module's entry. An exception it throws goes to the unhandled-error handler and
// ends the program with status 1: the app cannot run without its UI.
void runAppEntry(AppMainFunction entry, const AppEntryContext& context);

// A registrar for one named plugin library, bound to the view's engine.
PluginRegistrar registrarForPlugin(QtkView* view, std::string pluginName);

}  // namespace qtk
