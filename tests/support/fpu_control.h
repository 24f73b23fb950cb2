// The x87 control and status words (and SSE's MXCSR where the processor has
// it), so that tests can call the library under the settings a careless host
// leaves behind: another precision, every exception unmasked.
#pragma once

#include <cstdint>

namespace hoxtest {

// x87 control word fields.
constexpr uint16_t kX87ExceptionMasks = 0x003F;  // invalid, denormal, zero divide, overflow, underflow, precision
constexpr uint16_t kX87PrecisionMask = 0x0300;
constexpr uint16_t kX87Precision24 = 0x0000;
constexpr uint16_t kX87Precision53 = 0x0200;
constexpr uint16_t kX87Precision64 = 0x0300;
constexpr uint16_t kX87StatusExceptions = 0x003F;

inline uint16_t x87ControlWord() {
    uint16_t cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}

// Clears pending exception flags first: with an exception unmasked, a
// pending flag would trap at the next floating-point instruction.
inline void setX87ControlWord(uint16_t cw) { __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(cw) : "memory"); }

inline uint16_t x87StatusWord() {
    uint16_t sw;
    __asm__ __volatile__("fnstsw %0" : "=m"(sw));
    return sw;
}

// MXCSR: exception masks in bits 7-12, flags in bits 0-5.
constexpr uint32_t kMxcsrExceptionMasks = 0x1F80;

__attribute__((target("sse"))) inline uint32_t mxcsr() {
    uint32_t v;
    __asm__ __volatile__("stmxcsr %0" : "=m"(v));
    return v;
}
__attribute__((target("sse"))) inline void setMxcsr(uint32_t v) { __asm__ __volatile__("ldmxcsr %0" : : "m"(v) : "memory"); }

inline bool processorHasSse() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse") != 0;
}

// Sets the x87 control word (and, where present, every MXCSR exception
// unmasked when `unmaskAll`) for its lifetime and restores both after,
// with pending flags cleared. Tests must do no floating point of their
// own while it is in force.
class FpuSettings {
public:
    FpuSettings(uint16_t precision, bool unmaskAll) : savedCw_(x87ControlWord()), sse_(processorHasSse()) {
        if (sse_) savedMxcsr_ = mxcsr();
        uint16_t cw = static_cast<uint16_t>((savedCw_ & ~kX87PrecisionMask) | precision);
        cw = static_cast<uint16_t>(unmaskAll ? (cw & ~kX87ExceptionMasks) : (cw | kX87ExceptionMasks));
        if (sse_ && unmaskAll) setMxcsr((savedMxcsr_ & ~kMxcsrExceptionMasks) & ~0x3Fu);
        setX87ControlWord(cw);
    }
    ~FpuSettings() { restore(); }
    // The x87 exception flags raised since the settings took effect.
    uint16_t raisedX87() const { return static_cast<uint16_t>(x87StatusWord() & kX87StatusExceptions); }
    uint32_t raisedSse() const { return sse_ ? (mxcsr() & 0x3Fu) : 0; }
    void restore() {
        if (restored_) return;
        setX87ControlWord(savedCw_);
        if (sse_) setMxcsr(savedMxcsr_ & ~0x3Fu);
        restored_ = true;
    }
    FpuSettings(const FpuSettings &) = delete;
    FpuSettings &operator=(const FpuSettings &) = delete;

private:
    uint16_t savedCw_;
    uint32_t savedMxcsr_ = 0;
    bool sse_;
    bool restored_ = false;
};

}  // namespace hoxtest
