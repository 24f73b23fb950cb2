#include "transfer/transfer_driver.h"

namespace hox {

void transferAllTargets(const RawTransferRequest *request) {
    if (request->targetCount == 0) return;
    // Targets are not served yet.
}

}  // namespace hox
