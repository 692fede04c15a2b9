// Launch arguments and profile links: a pending invitation or a pending profile lookup.
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "app/models/ascii_case.h"
#include "app/models/profile_links.h"
#include "app/models/text_units.h"
#include "app/services/client/core/client_text.h"
#include "app/services/client/social/social_module.h"

namespace quatrima {

namespace {

constexpr auto kProfileLinkWait = std::chrono::seconds(10);

// The non-empty path segments of a parsed URI.
std::vector<std::string> pathSegments(const char* path) {
  // Empty pieces are dropped, so "//join//AB12CD3/" gives "join" and "AB12CD3". A null path gives
  // an empty list.
  std::vector<std::string> segments;
  std::string current;
  for (const char* c = path != nullptr ? path : ""; *c != '\0'; ++c) {
    if (*c == '/') {
      if (!current.empty()) segments.push_back(std::move(current));
      // A moved-from string has no guaranteed content, so it is emptied before the next segment is
      // collected.
      current.clear();
    } else {
      current.push_back(*c);
    }
  }
  if (!current.empty()) segments.push_back(std::move(current));
  return segments;
}

// The invitation code a link carries, before it is checked: the first path segment of
// "quatrima://join/<code>", the second of "http(s)://<link host>/join/<code>".
std::optional<std::string> candidateCode(const std::string& argument) {
  std::string text(trimWhitespace(argument));
  // Quotes are removed wherever they stand, so an argument that arrives still wrapped in them
  // parses as a URI.
  std::erase(text, '"');
  GError* error = nullptr;
  // A failed parse returns null, and unique_ptr does not run its deleter on null.
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error), g_uri_unref);
  if (error != nullptr) g_error_free(error);
  if (!uri) return std::nullopt;
  const std::string scheme = asciiLower(g_uri_get_scheme(uri.get()) != nullptr ? g_uri_get_scheme(uri.get()) : "");
  const std::string host = asciiLower(g_uri_get_host(uri.get()) != nullptr ? g_uri_get_host(uri.get()) : "");
  const std::vector<std::string> segments = pathSegments(g_uri_get_path(uri.get()));
  // In this form the URI parser takes "join" as the host, so the code is already the first
  // segment. In the web form "join" is itself a segment and is compared with its case, unlike
  // scheme and host.
  if (scheme == "quatrima" && host == "join" && !segments.empty()) return segments[0];
  if ((scheme == "https" || scheme == "http") && defaultLinkHosts().contains(host) && segments.size() >= 2 &&
      segments[0] == "join") {
    return segments[1];
  }
  return std::nullopt;
}

// Lower-case letters fail here, so the caller has to upper-case the code first.
bool isInviteCode(const std::string& code) {
  return code.size() == 7 &&
         std::all_of(code.begin(), code.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

}  // namespace

// Each argument is tried as a profile link before it is tried as an invitation. The first match
// returns at once, so one launch sets a pending profile or a pending invitation, not both.
void SocialModule::handleLaunchArguments(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (const auto username = parseProfileLink(argument)) {
      setPendingProfile(*username);
      return;
    }
    const auto candidate = candidateCode(argument);
    if (!candidate) continue;
    const std::string code = asciiUpper(trimWhitespace(*candidate));
    // A malformed code does not end the scan; the next argument still gets its turn. "ab12cd3"
    // becomes "AB12CD3" and passes, while "ab12" is skipped.
    if (!isInviteCode(code)) continue;
    QuatrimaStateChanges changes;
    changes.pendingInviteRoomId = code;
    context_.update(changes);
    context_.notify();
    return;
  }
}

void SocialModule::setPendingProfile(const std::string& username) {
  // A name that is not valid leaves an earlier pending lookup as it was.
  if (!validProfileUsername(username)) return;
  profileLinkTimer_.cancel();
  pendingProfileQuery_ = username;
  // Result, error and loading flag of the earlier name are dropped before the new lookup starts,
  // so they can't be shown beside the new name.
  pendingProfileResult_.reset();
  profileLinkError_.clear();
  profileLinkLoading_ = false;
  resolvePendingProfile();
  context_.notify();
}

void SocialModule::clearPendingProfile() {
  profileLinkTimer_.cancel();
  pendingProfileQuery_.reset();
  pendingProfileResult_.reset();
  profileLinkError_.clear();
  profileLinkLoading_ = false;
  context_.notify();
}

void SocialModule::clearPendingInvite() {
  QuatrimaStateChanges changes;
  changes.clearPendingInvite = true;
  context_.update(changes);
  context_.notify();
}

void SocialModule::resolvePendingProfile() {
  // The query is kept when the client is not ready, and onSignedIn calls this again.
  if (!pendingProfileQuery_ || !context_.state().authenticated() || !context_.state().connected()) return;
  profileLinkLoading_ = true;
  profileLinkError_.clear();
  profileLinkTimer_.cancel();
  const std::string query = *pendingProfileQuery_;
  if (!context_.send({{"type", "searchUsers"}, {"query", query}, {"source", "profileLink"}})) {
    // Without a sent request there is nothing to wait for, so no timer is started and the error is
    // set at once. setPendingProfile notifies after this returns.
    profileLinkLoading_ = false;
    profileLinkError_ = client_text::kNoServerAnswer;
    return;
  }
  profileLinkTimer_ = qtk::Timer::oneShot(kProfileLinkWait, [this, query] {
    // The query is captured by value, so a timer that belongs to an earlier link can't mark a
    // newer lookup as failed.
    if (context_.disposed() || pendingProfileQuery_ != query) return;
    profileLinkLoading_ = false;
    profileLinkError_ = client_text::kNoServerAnswer;
    context_.notify();
  });
}

}  // namespace quatrima
