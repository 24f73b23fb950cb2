#include "transfer/plan_inputs.h"

#include <atomic>

namespace hox {
namespace {

std::atomic<uint32_t> generation{1};

}  // namespace

uint32_t planInputsGeneration() { return generation.load(std::memory_order_acquire); }

void planInputsChanged() { generation.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace hox
