// Precompiled for targets that run GStreamer: everything of the logic header plus GStreamer's
// core. No GTK here.
#pragma once
#include "pch_logic.h"
#include <gst/gst.h>
