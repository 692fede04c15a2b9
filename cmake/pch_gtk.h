// Precompiled for targets that draw: everything of the logic header plus gtkmm.
#pragma once
#include "pch_logic.h"
#include <gtkmm.h>
