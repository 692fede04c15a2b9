// A GUri parsed from an address, freed with its owner.
#pragma once

#include <memory>
#include <string>

#include <glib.h>

namespace quatrima {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using ParsedUri = std::unique_ptr<GUri, UriUnref>;

// Null when the text is no absolute address.
inline ParsedUri parseUri(const std::string& uri) {
  return ParsedUri(g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr));
}

}  // namespace quatrima
