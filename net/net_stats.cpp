#include "net/net_stats.h"

// Filled by the race synchronisation of network races; all zero until one runs.
tNetStats net_stats{};
