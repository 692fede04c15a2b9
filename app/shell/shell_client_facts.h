// The facts of the client the shell's event reactions read at each notification, gathered from
// the modules that own them (the archive notice from the rooms, the administrators'
// announcement from the notifications, the remote-control notice from the desktop tools).
#pragma once

#include "app/shell/shell_events.h"

namespace quatrima {

class QuatrimaClient;

// Reads them into `facts`, the record of the previous reading: its texts keep their memory, so a
// notification that changed nothing allocates nothing.
void readShellFacts(QuatrimaClient& client, ShellFacts& facts);

}  // namespace quatrima
