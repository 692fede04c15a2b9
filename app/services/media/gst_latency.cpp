#include "app/services/media/gst_latency.h"

#include "app/services/media/gst_loop.h"

namespace quatrima::media::gst {

GstElement* makeVoiceDecoder(const char* name) {
  GstElement* decoder = makeElement("opusdec", name);
  g_object_set(decoder, "plc", TRUE, "use-inband-fec", FALSE, nullptr);
  return decoder;
}

}  // namespace quatrima::media::gst
