/*
 * Defines the one process-wide set of counters, zero from the start.
 */
#include "transfer/transfer_counters.h"

namespace hox {

TransferCounters transferCounters = {};

}  // namespace hox
