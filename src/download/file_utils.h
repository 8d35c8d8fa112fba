#pragma once
// The kit's file helpers moved down to the platform layer (engine/file_utils.h) so the save and
// the game server share them; this name stays while code written against it is brought over.
#include "engine/file_utils.h"
