#include "app/services/media/gst_certificate.h"

#include <gio/gio.h>
#include <gst/gst.h>

#include <atomic>

namespace quatrima::media::gst {

void prepareDtlsCertificate() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_run_in_thread(task, [](GTask*, gpointer, gpointer, GCancellable*) {
    // A DTLS decoder makes the shared certificate as it is built (when none was given).
    GstElement* decoder = gst_element_factory_make("dtlsdec", nullptr);
    if (decoder != nullptr) gst_object_unref(gst_object_ref_sink(decoder));
  });
  g_object_unref(task);
}

}  // namespace quatrima::media::gst
