// The DTLS certificate every connection of this process shows its peers. GStreamer's DTLS
// elements make one on first use and share it for the rest of the process; making it (an RSA
// key) takes ~430 ms here, which the first connection of a call paid while it set up. Making
// it ahead, on a worker, takes that out of the first call.
#pragma once

namespace quatrima::media::gst {

// Starts making the process's certificate on a GLib worker thread; later calls do nothing. A
// connection that needs it before it is ready waits only for the rest.
void prepareDtlsCertificate();

}  // namespace quatrima::media::gst
