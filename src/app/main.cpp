#include "engine/log.h"
int main() { engine::LogInfo("Tavorix Hop"); return 0; }
