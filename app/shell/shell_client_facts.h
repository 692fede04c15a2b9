// The facts of the client the shell's event reactions read at each notification, gathered from
// the modules that own them (the archive notice from the rooms, the administrators'
// announcement from the notifications, the remote-control notice from the desktop tools).
#pragma once

#include "app/shell/shell_events.h"

namespace quatrima {

class QuatrimaClient;

ShellFacts shellFactsOf(QuatrimaClient& client);

}  // namespace quatrima
