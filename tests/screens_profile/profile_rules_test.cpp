// The profile area's rules as tables: the profile dialog's checks and pages, the picture's
// limits and data URL, the colour arithmetic, the orbit's places, the friend profile's actions,
// the add friend check and the profile link's action.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>

#include "app/screens/profile/logic/avatar_choice.h"
#include "app/screens/profile/logic/color_rules.h"
#include "app/screens/profile/logic/friend_profile_rules.h"
#include "app/screens/profile/logic/profile_rules.h"
#include "app/screens/profile/logic/social_rules.h"
#include "app/ui_logic/orbit_layout.h"
#include "tests/screens_profile/profile_test_images.h"

namespace quatrima::profile {
namespace {

// Checks the profile area's rules as plain function calls, without a window, a client or a server.
// Most tests run a table of inputs against the expected value and put the cases on both sides of
// each limit. The checks build on one another: page errors and save steps rest on the username and
// password rules, and the colour tests go from ARGB to HSV, through a move in the square, and back
// to hex text. entry() and labels() serve the friend tests by building a relation and by reducing
// its action rows to what is compared.
TEST(ProfileRules, UsernamesAreJudgedTrimmedAndPasswordsInUtf16Units) {
  // A valid name has 3 to 24 characters after trimming, from the letters a to z in either case,
  // digits, "_" and ".". "çağ" has three letters and still fails, so length alone is not enough.
  const std::pair<std::string, bool> usernames[] = {
      {"ab", false},  {"  ab  ", false}, {"abc", true},   {"  abc  ", true}, {std::string(24, 'a'), true},
      {std::string(25, 'a'), false},     {"a-b", false},  {"a_b.C9", true},  {"çağ", false}, {"", false},
  };
  for (const auto& [text, valid] : usernames) EXPECT_EQ(usernameValid(text), valid) << "'" << text << "'";

  // "😀" is two UTF-16 units, "ş" one: four emoji are 8 units, three 6.
  const std::pair<std::string, bool> passwords[] = {
      {std::string(7, 'x'), false},   {std::string(8, 'x'), true},  {std::string(128, 'x'), true},
      {std::string(129, 'x'), false}, {"😀😀😀😀", true},           {"😀😀😀", false},
      {"şşşşşşşş", true},             {"       x", true},           {std::string(64, 'x') + std::string(32, 'x') + "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀", false},
  };
  // The limits are 8 and 128 units, both allowed, and spaces count because a password is not
  // trimmed. In the last row 96 letters leave room for 32 units, or 16 emoji, and the row has more
  // than that.
  for (const auto& [text, valid] : passwords) EXPECT_EQ(newPasswordValid(text), valid) << text;
  EXPECT_TRUE(passwordMatches("Parola 1", "Parola 1"));
  // One trailing space makes two passwords different; the comparison trims nothing either.
  EXPECT_FALSE(passwordMatches("Parola 1", "Parola 1 "));
}

TEST(ProfileRules, PageErrorsFollowTheTextAndTheSave) {
  // The last argument says whether a save was tried. An unsuitable username shows without one,
  // while the missing password stays silent until then.
  EXPECT_EQ(usernamePageErrors("ab", "", false), (UsernamePageErrors{"Kullanıcı adı uygun değil.", std::nullopt}));
  EXPECT_EQ(usernamePageErrors("abc", "", true), (UsernamePageErrors{std::nullopt, "Mevcut şifre gerekli."}));
  EXPECT_EQ(usernamePageErrors("abc", "x", true), UsernamePageErrors{});

  // After a save an empty repetition is reported as missing, not as different from the new
  // password.
  EXPECT_EQ(passwordPageErrors("", "", "", true),
            (PasswordPageErrors{"Mevcut şifre gerekli.", "Yeni şifre gerekli.", "Yeni şifre tekrar gerekli."}));
  EXPECT_EQ(passwordPageErrors("", "", "", false), PasswordPageErrors{});
  // Before any save: a short password and a different repetition show while typing.
  EXPECT_EQ(passwordPageErrors("", "1234567", "12345678", false),
            (PasswordPageErrors{std::nullopt, "Şifre en az 8 karakter olmalı.", "Şifreler eşleşmiyor."}));
  // A password that is too long gets the same text as one that is too short; there is no message
  // of its own for the upper limit.
  EXPECT_EQ(passwordPageErrors("", std::string(129, 'x'), "", false).newPassword, "Şifre en az 8 karakter olmalı.");
  EXPECT_EQ(passwordPageErrors("eski", "12345678", "12345678", true), PasswordPageErrors{});
}

TEST(ProfileRules, PagesTitlesAndSavesByFormAndPage) {
  // The dialog is a page form below a width of 600 and a box from 600 on, and only the page form
  // starts on the menu.
  EXPECT_EQ(openingProfilePage(599), ProfilePage::menu);
  EXPECT_EQ(openingProfilePage(600), ProfilePage::profile);
  EXPECT_STREQ(profilePageTitle(ProfilePage::menu), "Profil");
  EXPECT_STREQ(profilePageTitle(ProfilePage::profile), "Profil Ayarları");
  EXPECT_STREQ(profilePageTitle(ProfilePage::username), "Kullanıcı Adı Değiştir");
  EXPECT_STREQ(profilePageTitle(ProfilePage::password), "Şifre Değiştir");
  // The menu widened into a dialog box saves the profile under "Değiştir".
  EXPECT_STREQ(profileSaveLabel(ProfilePage::menu), "Değiştir");
  EXPECT_STREQ(profileSaveLabel(ProfilePage::profile), "Kaydet");
  EXPECT_EQ(saveStep(ProfilePage::menu, {}), SaveStep::sendProfile);
  EXPECT_EQ(saveStep(ProfilePage::profile, {}), SaveStep::sendProfile);
  // The new name is judged trimmed, so " abc " passes, and the current password only has to be
  // there: a single letter is enough.
  EXPECT_EQ(saveStep(ProfilePage::username, {.username = " abc ", .usernamePassword = "p"}), SaveStep::sendUsername);
  EXPECT_EQ(saveStep(ProfilePage::username, {.username = "abc"}), SaveStep::showErrors);
  EXPECT_EQ(saveStep(ProfilePage::password, {.passwordCurrent = "p", .newPassword = "12345678", .newPasswordAgain = "12345678"}),
            SaveStep::sendPassword);
  // Each password would be judged on its own as well, but here the repetition lacks the last
  // digit, and the difference alone stops the save.
  EXPECT_EQ(saveStep(ProfilePage::password, {.passwordCurrent = "p", .newPassword = "12345678", .newPasswordAgain = "1234567"}),
            SaveStep::showErrors);
  EXPECT_EQ(presenceIndex("dnd"), 2);
  // A value outside the list falls back to the first entry instead of giving an index the list
  // does not have.
  EXPECT_EQ(presenceIndex("busy"), 0);
}

TEST(AvatarChoice, LimitsTypesAndPicturesByTheFile) {
  // The limit is decimal.
  EXPECT_EQ(test::pngOfSize(1'500'000).size(), 1'500'000u);
  // Exactly 1,500,000 bytes still pass and one byte more is refused. The third argument is the
  // limit for GIFs and has no effect on a PNG.
  EXPECT_EQ(avatarChoiceProblem("a.png", test::pngOfSize(1'500'000), 2'097'152), std::nullopt);
  EXPECT_EQ(avatarChoiceProblem("a.PNG", test::pngOfSize(1'500'001), 2'097'152),
            "Profil resmi çok büyük. 1.5 MB altında bir görsel seç.");
  // 2,097,152 is 2 × 1024 × 1024, so the GIF limit given here is binary while the one for other
  // pictures is decimal. It too allows the exact size.
  EXPECT_EQ(test::gifOfSize(2'097'152).size(), 2'097'152u);
  EXPECT_EQ(avatarChoiceProblem("a.gif", test::gifOfSize(2'097'152), 2'097'152), std::nullopt);
  EXPECT_EQ(avatarChoiceProblem("a.gif", test::gifOfSize(2'097'153), 2'097'152),
            "GIF çok büyük. En fazla 2 MB bir GIF seç.");
  // 1,572,864 bytes are one and a half binary megabytes, and the text names whole megabytes
  // rounded down, hence 1 MB.
  EXPECT_EQ(avatarTooLargeText("gif", 1'572'864), "GIF çok büyük. En fazla 1 MB bir GIF seç.");
  // A GIF is allowed more than other pictures when the server says so.
  EXPECT_EQ(avatarChoiceProblem("a.gif", test::gifOfSize(1'600'000), 2'097'152), std::nullopt);
  EXPECT_EQ(avatarChoiceProblem("a.gif", test::gifBytes(), 2'097'152), std::nullopt);
  // Text named like a picture is refused, whatever its name.
  const std::string text = "merhaba, bu bir resim değil";
  // The span only looks at the string's bytes and does not own them, so the string has to outlive
  // it.
  const std::span<const std::uint8_t> textBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EXPECT_EQ(avatarChoiceProblem("resim.png", textBytes, 2'097'152), kAvatarNotPictureText);

  const std::pair<const char*, const char*> types[] = {
      {"a.jpg", "image/jpeg"}, {"a.JPEG", "image/jpeg"}, {"a.webp", "image/webp"}, {"a.gif", "image/gif"},
      {"a.png", "image/png"},  {"a.bmp", "image/png"},   {"resim", "image/png"},
  };
  // The extension alone decides, in any case of letters. Extensions without a type of their own,
  // such as bmp, and names without a dot fall back to image/png.
  for (const auto& [name, type] : types) EXPECT_STREQ(avatarMimeType(imageExtension(name)), type) << name;
  EXPECT_EQ(imageExtension("resim"), "resim");
  // Only the part after the last dot counts, in lower case.
  EXPECT_EQ(imageExtension("arşiv.tar.GZ"), "gz");
  // The bytes as they are, not a re-encoded picture.
  const std::vector<std::uint8_t> three = {'a', 'b', 'c'};
  // Three bytes make exactly four Base64 characters, so no padding follows. The bytes are no GIF,
  // which shows that this function encodes without looking at the content.
  EXPECT_EQ(avatarDataUrl("x.gif", three), "data:image/gif;base64,YWJj");
}

TEST(ColorRules, HsvAndHexRoundTripInLowerCase) {
  const std::pair<ui::Argb, const char*> hexes[] = {
      {0xFF55E7FF, "#55e7ff"}, {0xFF000000, "#000000"}, {0xFFFFFFFF, "#ffffff"}, {0x00ABCDEF, "#abcdef"}};
  // The text has no place for the alpha byte: 0x00ABCDEF, fully transparent, still gives
  // "#abcdef".
  for (const auto& [argb, hex] : hexes) EXPECT_EQ(hexFromColor(argb), hex);
  // HSV is held in fractions, so the way back has to land on the same 8-bit channels. A channel
  // one step off would change a colour the user merely looked at.
  for (const ui::Argb color : {0xFF55E7FFu, 0xFFFF6680u, 0xFF8B5CFFu, 0xFF123456u, 0xFF808080u, 0xFFABCDEFu, 0xFF00FF00u}) {
    EXPECT_EQ(hexFromColor(argbFromHsv(hsvFromArgb(color))), hexFromColor(color));
  }
  // Upper-case stored text comes back in lower case.
  EXPECT_EQ(hexFromColor(argbFromHsv(hsvFromArgb(ui::_color("#ABCDEF")))), "#abcdef");
  // In a grey the red, green and blue channels are equal, so there is no hue to work out and the
  // usual formula would divide by zero. The result is fixed at 0.
  EXPECT_EQ(hsvFromArgb(0xFF808080).hue, 0);
  const Hsv red = hsvFromArgb(0xFFFF0000);
  EXPECT_EQ(red, (Hsv{0, 1, 1}));
  EXPECT_NEAR(hsvFromArgb(0xFF0000FF).hue, 240, 1e-9);
  // Invalid text gives the default cyan.
  EXPECT_EQ(hexFromColor(argbFromHsv(hsvFromArgb(ui::_color("")))), "#55e7ff");
}

TEST(ColorRules, TheSquareClampsItsPointsAndMarker) {
  const Hsv start{200, 0.5, 0.5};
  // The left edge is saturation 0 and the top edge value 1, so the hue of 200 no longer shows.
  EXPECT_EQ(hexFromColor(argbFromHsv(setSaturationValue(start, 0, 0, 420, 220))), "#ffffff");
  // Along the bottom value is 0, which is black at saturation 0, 210 / 420 = 0.5 and 1 alike.
  for (const double x : {0.0, 210.0, 420.0}) {
    EXPECT_EQ(hexFromColor(argbFromHsv(setSaturationValue(start, x, 220, 420, 220))), "#000000");
  }
  // Points outside are clamped on each axis by itself, and the hue stays as it was: x of -50 gives
  // saturation 0, y of 900 gives value 0.
  EXPECT_EQ(setSaturationValue(start, -50, 900, 420, 220), (Hsv{200, 0, 0}));
  EXPECT_EQ(setSaturationValue(start, 900, -50, 420, 220), (Hsv{200, 1, 1}));
  // A square without a size would mean dividing by zero, so the colour is handed back unchanged.
  EXPECT_EQ(setSaturationValue(start, 5, 5, 0, 0), start);
  // The marker stays inside the square as a whole: its top left corner stops at 402 and 202, 18
  // short of either edge.
  EXPECT_EQ(markerPlace({0, 1, 0}, 420, 220), (MarkerPlace{402, 202}));
  EXPECT_EQ(markerPlace({0, 0, 1}, 420, 220), (MarkerPlace{0, 0}));
  // The middle of the square is at 210 and 110; half a marker, 9, back from there gives 201 and
  // 101.
  EXPECT_EQ(markerPlace({0, 0.5, 0.5}, 420, 220), (MarkerPlace{201, 101}));
  // Smaller than the marker: the corner, never a reversed range.
  EXPECT_EQ(markerPlace({0, 1, 0}, 1, 1), (MarkerPlace{0, 0}));
  EXPECT_EQ(colorDialogTitle("İsim rengi"), "İsim rengi seç");
}

TEST(OrbitLayout, ButtonsSitOnTheEllipseClockwiseFromTheTop) {
  // Up to four buttons share the lower height, and five or more get the taller one.
  EXPECT_EQ(ui::orbitHeight(1), 270);
  EXPECT_EQ(ui::orbitHeight(4), 270);
  EXPECT_EQ(ui::orbitHeight(5), 320);
  EXPECT_EQ(ui::orbitHeight(9), 320);
  // The places come from sine and cosine, so they are compared with a small tolerance instead of
  // exactly.
  const auto near = [](ui::OrbitPoint a, ui::OrbitPoint b) { return std::abs(a.x - b.x) < 1e-6 && std::abs(a.y - b.y) < 1e-6; };

  const ui::OrbitGeometry one = ui::orbitGeometry(376, 270, 1);
  ASSERT_EQ(one.points.size(), 1u);
  // The centre is half the box, 188 and 135, and a single button sits straight above it at 135 -
  // 93 = 42.
  EXPECT_TRUE(near(one.points[0], {188, 135 - 93}));
  EXPECT_EQ(one.radiusX, 133);
  EXPECT_EQ(one.radiusY, 93);

  const ui::OrbitGeometry five = ui::orbitGeometry(376, 320, 5);
  ASSERT_EQ(five.points.size(), 5u);
  // Half the height less 42 gives the vertical radius: 160 - 42 = 118, as 135 - 42 gave 93. The
  // topmost button thus keeps the same distance of 42 from the edge at both heights.
  EXPECT_EQ(five.radiusY, 118);
  EXPECT_TRUE(near(five.points[0], {188, 42}));
  // Clockwise: the second to the right of the top, the last to the left.
  EXPECT_GT(five.points[1].x, 188);
  EXPECT_LT(five.points[4].x, 188);
  // Button i of n stands at i × 2π / n - π / 2. For the second of five that is -18 degrees, and
  // since y grows downwards it lies to the right and above the centre.
  EXPECT_NEAR(five.points[1].x, 188 + 133 * std::cos(2 * M_PI / 5 - M_PI / 2), 1e-9);

  const ui::OrbitGeometry eight = ui::orbitGeometry(376, 320, 8);
  const ui::OrbitGeometry nine = ui::orbitGeometry(376, 320, 9);
  // The ellipse holds eight buttons at most; a ninth gets no point, and the eight keep the places
  // they have without it. Code that walks the actions must not expect a point for each of them.
  ASSERT_EQ(nine.points.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_TRUE(near(nine.points[i], eight.points[i])) << i;
  // A quarter of the way round is the point furthest right, and the fifth of eight lies straight
  // below the centre.
  EXPECT_TRUE(near(eight.points[2], {188 + 133, 160}));
  EXPECT_TRUE(near(eight.points[4], {188, 160 + 118}));

  // A narrow box shrinks the horizontal radius; a 1 × 1 box stacks everything on the centre.
  EXPECT_EQ(ui::orbitGeometry(300, 320, 6).radiusX, 95);
  const ui::OrbitGeometry tiny = ui::orbitGeometry(1, 1, 8);
  // Half of 1 less the margins would be negative, so both radii stop at 0. Each button then lies
  // on the centre, where a connector would have no direction, and none is given.
  EXPECT_EQ(tiny.radiusX, 0);
  EXPECT_EQ(tiny.radiusY, 0);
  for (const ui::OrbitPoint& point : tiny.points) EXPECT_FALSE(ui::orbitConnector(tiny.center, point).has_value());

  const auto connector = ui::orbitConnector({0, 0}, {100, 0});
  ASSERT_TRUE(connector.has_value());
  EXPECT_TRUE(near(connector->from, {67, 0}));
  // The tip ends 30 short of the button's centre, and the arrow's two wings lie 8 behind the tip,
  // 4 to either side.
  EXPECT_TRUE(near(connector->tip, {70, 0}));
  EXPECT_TRUE(near(connector->left, {62, 4}));
  EXPECT_TRUE(near(connector->right, {62, -4}));
}

// The id is fixed at "u1" and the username stays empty, so a lookup for this entry can only match
// by id unless a test sets a name.
FriendInfo entry(const char* status, bool incoming, bool outgoing, bool online) {
  FriendInfo info;
  info.userId = "u1";
  info.name = "Ekin";
  info.status = status;
  info.incoming = incoming;
  info.outgoing = outgoing;
  info.online = online;
  return info;
}

// Keeps the order of the rows, since the order decides each button's place on the orbit, and
// leaves the colours to checks of their own.
std::vector<std::pair<std::string, bool>> labels(const std::vector<FriendActionRow>& rows) {
  std::vector<std::pair<std::string, bool>> out;
  for (const FriendActionRow& row : rows) out.emplace_back(row.label, row.enabled);
  return out;
}

TEST(FriendProfileRules, TheOrbitHoldsWhatFitsTheRelation) {
  using Labels = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(labels(friendOrbitActions(entry("accepted", false, false, true), false)),
            (Labels{{"Engelle", true}, {"Mesaj", true}, {"Ara", true}, {"Kontrol et", true}, {"Kontrol iste", true},
                    {"Raporla", true}}));
  // Offline, the call and the two control actions are disabled but not left out, so the other
  // buttons keep their places when a friend comes or goes.
  EXPECT_EQ(labels(friendOrbitActions(entry("accepted", false, false, false), false)),
            (Labels{{"Engelle", true}, {"Mesaj", true}, {"Ara", false}, {"Kontrol et", false}, {"Kontrol iste", false},
                    {"Raporla", true}}));
  EXPECT_EQ(labels(friendOrbitActions(entry("pending", true, false, true), false)),
            (Labels{{"Engelle", true}, {"Kabul et", true}, {"Reddet", true}, {"Raporla", true}}));
  // A request one has sent offers nothing to accept or decline, so only blocking and reporting
  // remain.
  EXPECT_EQ(labels(friendOrbitActions(entry("pending", false, true, true), false)),
            (Labels{{"Engelle", true}, {"Raporla", true}}));
  // The second argument says that the user is blocked; the first button then lifts the block
  // instead of setting it.
  EXPECT_EQ(labels(friendOrbitActions(entry("blocked", false, false, true), true)),
            (Labels{{"Engeli kaldır", true}, {"Raporla", true}}));
  const auto rows = friendOrbitActions(entry("accepted", false, false, true), false);
  EXPECT_EQ(rows.front().color, 0xFFFF6680u);
  EXPECT_EQ(rows[3].color, 0xFF9C7CFFu);
  EXPECT_EQ(rows.back().color, 0xFFFFB454u);

  // The online flag wins over the text passed in, which here still says offline.
  EXPECT_EQ(friendPresenceLine(true, "çevrimdışı"), (PresenceLine{"Çevrimiçi", true}));
  EXPECT_EQ(friendPresenceLine(false, "çevrimdışı"), (PresenceLine{"Çevrimdışı", false}));
  EXPECT_EQ(statusOrPlaceholder(""), "Durum mesajı yok.");
  EXPECT_EQ(reportTitle("Ekin"), "Ekin kullanıcısını raporla");
  EXPECT_EQ(reportReasonWithinLimit(std::string(1001, 'a')).size(), 1000u);
  std::string turkish;
  for (int i = 0; i < 1001; ++i) turkish += "ş";
  // The limit counts characters, not bytes: each "ş" takes two bytes in UTF-8, so 1000 of them are
  // 2000 bytes, and none is cut in half.
  EXPECT_EQ(reportReasonWithinLimit(turkish).size(), 2000u);
  // The default is an index into the table, so a change in the table's order has to move the index
  // along.
  EXPECT_STREQ(kReportCategories[kDefaultReportCategory].value, "other");
}

TEST(SocialRules, AddFriendChecksAndTheProfileLinkAction) {
  const std::string tooShort = "Kullanıcı adı 3-24 karakter olmalı; harf, rakam, _ ve . kullanılabilir.";
  // The text is trimmed and loses one leading "@" before it is judged. "@@ekin" keeps the second
  // one, which no username may contain, and the own name is recognised in any case of letters.
  const std::pair<std::string, AddFriendCheck> checks[] = {
      {"  @ekin ", {"ekin", std::nullopt}},
      {"ab", {std::nullopt, tooShort}},
      {std::string(25, 'a'), {std::nullopt, tooShort}},
      {"ek-in", {std::nullopt, tooShort}},
      {"DENIZ", {std::nullopt, "Kendinizi arkadaş ekleyemezsiniz."}},
      {"@@ekin", {std::nullopt, tooShort}},
  };
  for (const auto& [typed, check] : checks) EXPECT_EQ(checkAddFriend(typed, "deniz"), check) << typed;
  EXPECT_EQ(addFriendSentText("ekin"), "@ekin için arkadaşlık isteği gönderildi.");
  EXPECT_EQ(unblockQuestionText("Ekin"), "Ekin yeniden sana mesaj gönderebilir ve arayabilir.");

  UserSuggestion found;
  found.userId = "u1";
  found.username = "Ekin";
  FriendInfo incoming = entry("pending", true, false, true);
  FriendInfo outgoing = entry("pending", false, true, true);
  FriendInfo accepted = entry("accepted", false, false, true);
  FriendInfo blocked = entry("blocked", false, false, true);
  FriendInfo byName = entry("accepted", false, false, true);
  // With another id this entry can be found only by its name, and "eKIN" must match "Ekin"
  // regardless of case.
  byName.userId = "other";
  byName.username = "eKIN";
  const std::pair<std::vector<FriendInfo>, LinkActionButton> cases[] = {
      {{}, {"Arkadaş ekle", LinkAction::add}},
      {{incoming}, {"Kabul et", LinkAction::accept}},
      {{outgoing}, {"İstek gönderildi", LinkAction::none}},
      {{accepted}, {"Arkadaşsınız", LinkAction::none}},
      {{blocked}, {"Arkadaş ekle", LinkAction::add}},
      {{byName}, {"Arkadaşsınız", LinkAction::none}},
  };
  // The own id and name passed here match nobody, so the friend entry alone decides. A blocked
  // entry counts as no relation and still offers to add.
  for (const auto& [friends, button] : cases) EXPECT_EQ(profileLinkAction(found, friends, "me", "deniz"), button);
  // One's own profile is recognised first, by id here and by name in the next line, even if an
  // entry with a pending request matches too.
  EXPECT_EQ(profileLinkAction(found, {incoming}, "u1", "deniz"), (LinkActionButton{"Bu senin profilin", LinkAction::none}));
  EXPECT_EQ(profileLinkAction(found, {}, "me", "ekin"), (LinkActionButton{"Bu senin profilin", LinkAction::none}));

  // The states have a fixed rank: hidden beats loading, loading beats an error, and an error beats
  // the result. Only without any of these does the last argument decide between the person and not
  // found.
  EXPECT_EQ(profileLinkBody(false, true, "x", true), LinkPanelBody::hidden);
  EXPECT_EQ(profileLinkBody(true, true, "x", true), LinkPanelBody::loading);
  EXPECT_EQ(profileLinkBody(true, false, "x", true), LinkPanelBody::error);
  EXPECT_EQ(profileLinkBody(true, false, "", false), LinkPanelBody::notFound);
  EXPECT_EQ(profileLinkBody(true, false, "", true), LinkPanelBody::person);
  EXPECT_EQ(profileLinkNotFoundText("yok"), "@yok bulunamadı.");
}

}  // namespace
}  // namespace quatrima::profile
