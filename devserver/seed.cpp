// The users, room and friendship a fresh development server starts with, so the app can be
// tried at once: three users, a room with a text and a voice channel, and two friends who have
// already talked. The passwords are development defaults, printed at start and replaced by the
// server's options.
#include "devserver/dev_server.h"
#include "devserver/secrets.h"

namespace quatrima::devserver {
namespace {

struct SeedUser {
  const char* username;
  const char* displayName;
  const char* avatarColor;
  const char* defaultPassword;
};

constexpr SeedUser kSeedUsers[] = {
    {"deniz", "Deniz", "#55e7ff", "deniz-gelistirme"},
    {"ekin", "Ekin", "#ff7ab8", "ekin-gelistirme"},
    {"mert", "Mert", "#ffd166", "mert-gelistirme"},
};

}  // namespace

void DevServer::seed() {
  for (const SeedUser& seedUser : kSeedUsers) {
    const auto chosen = options_.passwords.find(seedUser.username);
    const std::string password = chosen != options_.passwords.end() ? chosen->second : seedUser.defaultPassword;
    Account* account = state_.accountByUsername(seedUser.username);
    if (account != nullptr) {
      // An existing account keeps its password unless the options name a new one.
      if (chosen != options_.passwords.end()) account->passwordHash = hashPassword(password);
      continue;
    }
    Account fresh;
    fresh.id = newUuid();
    fresh.username = seedUser.username;
    fresh.displayName = seedUser.displayName;
    fresh.email = std::string(seedUser.username) + "@quatrima.test";
    fresh.avatarColor = seedUser.avatarColor;
    fresh.passwordHash = hashPassword(password);
    seeded_.push_back({fresh.id, fresh.username, fresh.email, password});
    state_.accounts[fresh.id] = std::move(fresh);
  }
  if (seeded_.size() != std::size(kSeedUsers)) return;

  const std::string deniz = seeded_[0].id;
  const std::string ekin = seeded_[1].id;
  const std::string mert = seeded_[2].id;
  Room room;
  room.id = kSeedRoomId;
  room.name = "Geliştirme Odası";
  room.ownerId = deniz;
  room.members = {{deniz, "owner"}, {ekin, "member"}, {mert, "member"}};
  for (const char* name : {"genel", "Sesli Sohbet"}) {
    Channel channel;
    channel.id = newUuid();
    channel.name = name;
    room.channels.push_back(std::move(channel));
  }
  ChatRecord welcome;
  welcome.id = newUuid();
  welcome.userId = deniz;
  welcome.content = "Geliştirme odasına hoş geldiniz!";
  welcome.createdAt = nowIso();
  room.channels.front().messages.push_back(std::move(welcome));
  state_.rooms[room.id] = std::move(room);

  state_.friendships.push_back({deniz, ekin, true, nowIso()});
  state_.friendships.push_back({mert, deniz, false, nowIso()});
  const char* lines[][2] = {{"deniz", "Selam Ekin, yeni sürümü denedin mi?"},
                            {"ekin", "Denedim, sesli sohbet çok iyi olmuş."},
                            {"deniz", "Akşam odada buluşalım."}};
  for (const auto& line : lines) {
    const bool fromDeniz = std::string(line[0]) == "deniz";
    state_.directMessages.push_back({newUuid(), {}, fromDeniz ? deniz : ekin, fromDeniz ? ekin : deniz, line[1], nowIso()});
  }
  hub_->changed();
  hub_->saveNow();
}

}  // namespace quatrima::devserver
