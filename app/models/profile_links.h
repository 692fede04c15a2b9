// User names, profile links and the last-seen text under a user's name.
//
// A profile link is "quatrima://user/<username>", "https://<host>/u/<username>" on one of the
// two link hosts, or the bare path "/u/<username>". A user name is 3 to 24 ASCII letters,
// digits, "_" and "." and keeps its letter case everywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/models/date_time.h"

namespace quatrima {

// The hosts whose web links the app accepts: the service's web host (which profileLinkFor
// writes) and the host of the built-in server endpoint. Compared without regard to case.
struct LinkHosts {
  std::string webHost;
  std::string serverHost;

  bool contains(std::string_view host) const;
};

// The hosts of this build (app/build_config.h); the server host is taken from the endpoint URL.
const LinkHosts& defaultLinkHosts();

bool validProfileUsername(std::string_view text);

// The user name of a profile link, or nothing. Surrounding white space and one pair of matching
// quotes around the link are ignored; so are the query and the fragment. Web links count only
// over https and only on `hosts`.
std::optional<std::string> parseProfileLink(std::string_view text, const LinkHosts& hosts);
std::optional<std::string> parseProfileLink(std::string_view text);

// "https://<webHost>/u/<username>". Raises std::invalid_argument with "Geçersiz kullanıcı adı."
// for an invalid user name.
std::string profileLinkFor(std::string_view username, std::string_view webHost);
std::string profileLinkFor(std::string_view username);

// A name typed into the add-friend form, trimmed and without one leading "@".
std::string normalizeFriendUsername(std::string_view text);

// The Turkish error for a typed friend name, or nothing when it may be sent. `ownUsername` is the
// signed-in user's name (empty when nobody is signed in).
std::optional<std::string> friendUsernameError(std::string_view text, std::string_view ownUsername);

// "Son çevrimiçi: ..." for a user last seen at `lastSeenAt`, judged at `now` in local time; the
// empty text when `showLastSeen` is false (a user who hides their own time sees nobody's) or
// the time is unknown. Callers show "çevrimdışı" for the empty text.
std::string formatQuatrimaLastSeen(std::optional<DateTime> lastSeenAt, bool showLastSeen,
                                   DateTime now);

}  // namespace quatrima
