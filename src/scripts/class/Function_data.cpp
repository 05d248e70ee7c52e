// Placeholder until saved data lands.
#include "Function.h"

namespace Function {
bool saveDataSetting(engine::Runtime&) { return false; }
bool saveDataGame(engine::Runtime&) { return false; }
void load_data_state(engine::Runtime&) {}
void save_data_state(engine::Runtime&) {}
} // namespace Function
