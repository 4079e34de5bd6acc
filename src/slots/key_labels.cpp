// The keyboard labels, by display position: top row Q..O, middle A..L, bottom Z..>.
#include "slots/key_labels.h"

const char* const g_keyLabels[27] = {
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O",  //
    "A", "S", "D", "F", "G", "H", "J", "K", "L",  //
    "Z", "X", "C", "V", "B", "N", "M", "<", ">",
};
