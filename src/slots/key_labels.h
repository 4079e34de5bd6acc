// The keyboard label of each display position of the bar, top row first.
#pragma once

extern const char* const g_keyLabels[27];
