#include "app/services/client/session/session_module.h"

namespace quatrima {

void SessionModule::setPresence(const std::string& presence, bool showLastSeen) {
  const std::optional<QuatrimaUser>& current = context_.state().user();
  if (!current.has_value()) return;
  // The profile keys go out as they were before this change; only the two settings are new.
  const QuatrimaUser before = *current;
  QuatrimaStateChanges changes;
  changes.showLastSeen = showLastSeen;
  changes.user = before.copyWith(showLastSeen, presence);
  context_.update(changes);
  context_.notify();
  // The profile message keeps its keys in this order.
  context_.sendOrdered({{"type", "updateProfile"},
                        {"displayName", before.displayName},
                        {"statusText", before.statusText},
                        {"avatarColor", before.avatarColor},
                        {"nameColor", before.nameColor},
                        {"showLastSeen", showLastSeen},
                        {"presenceStatus", presence}});
}

}  // namespace quatrima
