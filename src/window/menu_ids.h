// Command ids of the bar's popup menu.
#pragma once

enum MenuId {
  ID_MENU_EXIT = 2001,
  ID_MENU_TEST = 2003,
  ID_MENU_CHANGESKIN = 2004,
  ID_MENU_STAYONTOP = 2005,
};
