#include "frontend/lap_records.h"

// The community-track records are not built yet.
void load_crc_record() {}
