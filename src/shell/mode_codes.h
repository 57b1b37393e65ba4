// The values of ctx.mode_code: what the screen is doing.  The status row
// names the mode from it, the key guide and the help screens depend on it,
// and a mode that returns leaves the next mode in it (kModeSelection, or
// one of the five a function key leads to).  The thousands are the modes of
// f･1 to f･4 with their screens; kModeExit asks the exit question.
#pragma once

#include "ui/select_menu.h"

namespace pmk {

constexpr int kModeSelection = 0;  // the mode selection, waiting for a function key

constexpr int kModeTerminal = 1000;  // f･1

constexpr int kModeMenu = 2000;  // f･2: the connection menu
constexpr int kModeConnecting = 2100;
constexpr int kModeMailService = 2200;  // the service's mail menu
constexpr int kModeMailList = 2210;     // the list of waiting mail (the status row shows their number)
constexpr int kModeDownload = 2211;     // a download's capture: nothing shown, nothing logged
constexpr int kModeSending = 2220;

constexpr int kModeLocal = 3000;  // f･3: the local processing menu
constexpr int kModeEditor = 3100;
constexpr int kModeReceivedBrowser = 3200;
constexpr int kModeIdDirectory = 3300;
constexpr int kModeSearch = 3400;

constexpr int kModeSettings = 4000;  // f･4: the settings menu
constexpr int kModeConditionSets = 4100;
constexpr int kModeConditionSetEdit = 4110;
constexpr int kModeMailRegister = 4200;

constexpr int kModeExit = 9000;  // f･5

// The mode a function key leads to, from the menu selector's answer for it
// (kMenuF1 to kMenuF5); kModeSelection for any other answer.
constexpr int mode_of_menu_answer(int answer) {
  switch (answer) {
    case kMenuF1:
      return kModeTerminal;
    case kMenuF2:
      return kModeMenu;
    case kMenuF3:
      return kModeLocal;
    case kMenuF4:
      return kModeSettings;
    case kMenuF5:
      return kModeExit;
    default:
      return kModeSelection;
  }
}

}  // namespace pmk
