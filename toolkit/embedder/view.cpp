#include "toolkit/embedder/view.h"

#include <cstdlib>
#include <memory>

#include "toolkit/async/unhandled_error.h"
#include "toolkit/channel/binary_messenger.h"
#include "toolkit/embedder/app_entry.h"
#include "toolkit/embedder/app_module.h"
#include "toolkit/async/log.h"

namespace {

struct ViewPrivate {
  qtk::Project project;
  qtk::MessengerPair messengers;
  GdkRGBA background{0, 0, 0, 1};
  bool appStarted = false;
  bool firstFrameDone = false;
  guint startSource = 0;
  guint firstFrameSource = 0;
};

}  // namespace

struct _QtkView {
  GtkEventBox parent_instance;
  ViewPrivate* priv;
};

G_DEFINE_TYPE(QtkView, qtk_view, GTK_TYPE_EVENT_BOX)

namespace {

guint firstFrameSignal = 0;

gboolean drawBackground(GtkWidget* widget, cairo_t* cr, gpointer) {
  auto* self = QTK_VIEW(widget);
  const auto& c = self->priv->background;
  cairo_save(cr);
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;  // let the app module's widgets draw on top
}

// The first frame is ready once the app module's widget tree is in the view and laid out at the
// size the window will show; GTK paints it the moment the window maps. (A hidden window cannot
// be drawn ahead: GTK skips unmapped widgets.)
gboolean layOutFirstFrame(gpointer data) {
  auto* self = QTK_VIEW(data);
  auto* priv = self->priv;
  GtkWidget* widget = GTK_WIDGET(self);
  priv->firstFrameSource = 0;
  // Taken out again before this turn: the next one it puts in counts.
  if (gtk_bin_get_child(GTK_BIN(self)) == nullptr) return G_SOURCE_REMOVE;

  // A hidden window never lays itself out: lay the view out ourselves, at its current size or
  // else the window's default size.
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  if (allocation.width <= 1 || allocation.height <= 1) {
    gint width = 0;
    gint height = 0;
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    if (GTK_IS_WINDOW(toplevel)) gtk_window_get_default_size(GTK_WINDOW(toplevel), &width, &height);
    allocation = {0, 0, width > 1 ? width : 640, height > 1 ? height : 480};
  }
  gtk_widget_get_preferred_size(widget, nullptr, nullptr);
  gtk_widget_size_allocate(widget, &allocation);

  priv->firstFrameDone = true;
  g_signal_emit(self, firstFrameSignal, 0);
  return G_SOURCE_REMOVE;
}

// Lays the first frame out on the loop turn after the app module put its root widget in (not
// inside the app's own call that added it), at default priority so it comes before GTK's idle
// work.
void scheduleFirstFrame(QtkView* self) {
  auto* priv = self->priv;
  if (!priv->appStarted || priv->firstFrameDone || priv->firstFrameSource != 0) return;
  if (gtk_bin_get_child(GTK_BIN(self)) == nullptr) return;
  priv->firstFrameSource = g_idle_add_full(G_PRIORITY_DEFAULT, layOutFirstFrame, self, nullptr);
}

void onChildAdded(GtkContainer* container, GtkWidget*, gpointer) { scheduleFirstFrame(QTK_VIEW(container)); }

gboolean startAppModule(gpointer data) {
  auto* self = QTK_VIEW(data);
  auto* priv = self->priv;
  priv->startSource = 0;
  if (priv->appStarted) return G_SOURCE_REMOVE;
  priv->appStarted = true;

  const qtk::LoadedAppModule module = qtk::loadAppModule(priv->project.resolveAppModulePath());
  if (module.entry == nullptr) {
    qtk::logWarning(module.error);
    std::exit(1);
  }

  qtk::AppEntryContext context;
  context.arguments = priv->project.entrypointArguments();
  context.messenger = &priv->messengers.appSide();
  context.host = GTK_WIDGET(self);
  qtk::runAppEntry(module.entry, context);
  return G_SOURCE_REMOVE;
}

void onRealize(GtkWidget* widget, gpointer) {
  auto* priv = QTK_VIEW(widget)->priv;
  if (!priv->appStarted && priv->startSource == 0) {
    priv->startSource = g_idle_add(startAppModule, widget);
  }
}

void qtkViewDispose(GObject* object) {
  auto* priv = QTK_VIEW(object)->priv;
  if (priv->startSource != 0) g_source_remove(priv->startSource);
  if (priv->firstFrameSource != 0) g_source_remove(priv->firstFrameSource);
  priv->startSource = 0;
  priv->firstFrameSource = 0;
  G_OBJECT_CLASS(qtk_view_parent_class)->dispose(object);
}

void qtkViewFinalize(GObject* object) {
  delete QTK_VIEW(object)->priv;
  G_OBJECT_CLASS(qtk_view_parent_class)->finalize(object);
}

}  // namespace

static void qtk_view_class_init(QtkViewClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = qtkViewDispose;
  G_OBJECT_CLASS(klass)->finalize = qtkViewFinalize;
  firstFrameSignal = g_signal_new("first-frame", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                                  nullptr, nullptr, G_TYPE_NONE, 0);
}

static void qtk_view_init(QtkView* self) {
  self->priv = new ViewPrivate();
  gtk_widget_set_app_paintable(GTK_WIDGET(self), TRUE);
  gtk_widget_set_can_focus(GTK_WIDGET(self), TRUE);
  g_signal_connect(self, "draw", G_CALLBACK(drawBackground), nullptr);
  g_signal_connect(self, "realize", G_CALLBACK(onRealize), nullptr);
  // After GtkBin's own handler, so the child is in place.
  g_signal_connect_after(self, "add", G_CALLBACK(onChildAdded), nullptr);
}

QtkView* qtk_view_new(const qtk::Project* project) {
  auto* self = QTK_VIEW(g_object_new(QTK_TYPE_VIEW, nullptr));
  if (project != nullptr) self->priv->project = *project;
  return self;
}

void qtk_view_set_background_color(QtkView* view, const GdkRGBA* color) {
  g_return_if_fail(QTK_IS_VIEW(view) && color != nullptr);
  view->priv->background = *color;
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

qtk::BinaryMessenger* qtk_view_get_messenger(QtkView* view) {
  g_return_val_if_fail(QTK_IS_VIEW(view), nullptr);
  return &view->priv->messengers.nativeSide();
}

gboolean qtk_view_has_first_frame(QtkView* view) {
  g_return_val_if_fail(QTK_IS_VIEW(view), FALSE);
  return view->priv->firstFrameDone;
}

namespace qtk {

void runAppEntry(AppMainFunction entry, const AppEntryContext& context) {
  try {
    entry(context);
  } catch (...) {
    // Unwinding through GLib's dispatch would abort without a word. Without its UI the app
    // cannot run, and the window would stay hidden for good: report and end the program.
    reportUnhandledError(std::current_exception());
    qtk::logWarning("The app module failed to start.");
    std::exit(1);
  }
}

PluginRegistrar registrarForPlugin(QtkView* view, std::string pluginName) {
  return PluginRegistrar(std::move(pluginName), *qtk_view_get_messenger(view), GTK_WIDGET(view));
}

}  // namespace qtk
