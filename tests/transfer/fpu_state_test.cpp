// Transfers under the floating-point settings a host may leave behind: the
// scaled output is the same at 24-, 53- and 64-bit x87 precision, and with
// every exception unmasked (x87 and SSE) no transfer traps or leaves a flag
// raised, whatever its factors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "hox.h"
#include "support/fpu_control.h"
#include "support/transfer_request.h"

namespace {

using hoxtest::FpuSettings;
using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;
using hoxtest::targetRect;

const uint16_t kPrecisions[] = {hoxtest::kX87Precision24, hoxtest::kX87Precision53, hoxtest::kX87Precision64};

// A 16 x 1 L8 source of pixel values 0..15 scaled by 0.7 across an 11-pixel
// L8_B row (a direct copy of the byte, so a target pixel names its source
// pixel). The row is returned after the transfer.
std::vector<uint32_t> scaledRowAt(uint16_t precision, bool unmaskAll, uint16_t *raised) {
    GuardedSurface src(hoxFormat_L8, hoxTiling_Linear, 16, 1);
    GuardedSurface dst(hoxFormat_L8_B, hoxTiling_Linear, 16, 1);
    for (uint32_t x = 0; x < 16; ++x) src.setPixel(x, 0, x);
    dst.fill(0xEE);
    TransferRequest request(src.desc(), 0, 0, 16, 1);
    request.addTarget(dst.desc(), targetRect(0, 0, 11, 1), 0.7f, 1.0f, hoxTargetFlag_Scaled);
    const RawTransferRequest *r = request.get();
    hoxStatus status;
    {
        FpuSettings fpu(precision, unmaskAll);
        status = hoxSurface_RawTransfer(nullptr, r);
        *raised = fpu.raisedX87();
    }
    EXPECT_EQ(status, hoxStatus_Ok);
    std::vector<uint32_t> row;
    for (uint32_t x = 0; x < 16; ++x) row.push_back(dst.pixel(x, 0));
    return row;
}

TEST(FpuState, ScaledColumnsDoNotDependOnTheX87Precision) {
    // Column c gets the last source pixel x with trunc(x * 0.7f) = c, the
    // product of the two singles taken exactly: column 6 gets 10 (9 * 0.7f
    // is 6.29..., 10 * 0.7f is 6.99999988...; rounded to 24 bits it would be 7).
    const std::vector<uint32_t> expected = {1, 2, 4, 5, 7, 8, 10, 11, 12, 14, 15, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    for (uint16_t precision : kPrecisions) {
        for (bool unmaskAll : {false, true}) {
            uint16_t raised = 0;
            EXPECT_EQ(scaledRowAt(precision, unmaskAll, &raised), expected)
                << "precision control 0x" << std::hex << precision << (unmaskAll ? ", all unmasked" : "");
            EXPECT_EQ(raised, 0u);
        }
    }
}

// Factors that overflow a reciprocal or a quotient, denormals, NaNs,
// infinities, zero and negatives, each as x and as y factor, with every
// exception unmasked. A trap would end the test program (SIGFPE, or an
// unhandled 0xC0000091 on Windows).
TEST(FpuState, NoFactorRaisesAFloatingPointExceptionWithEveryExceptionUnmasked) {
    const uint32_t factorBits[] = {
        0x000116C2u /* 1e-40 */, 0x00000001u, 0x007FFFFFu, 0x00800000u, 0x7F7FFFFFu, 0x3F333333u /* 0.7 */,
        0x3DCCCCCDu /* 0.1 */,   0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7FA00000u /* signalling NaN */,
        0x00000000u,             0x80000000u, 0xBF800000u, 0x3F800000u, 0x40800000u /* 4 */, 0x40800001u};
    GuardedSurface src(hoxFormat_A8R8G8B8, hoxTiling_Linear, 8 * 4, 8);
    GuardedSurface dst(hoxFormat_R5G6B5, hoxTiling_Tiled2K, 64 * 2, 16);
    src.fill(0x5A);
    for (uint32_t fx : factorBits) {
        for (uint32_t fy : {0x3F000000u, fx}) {
            float x, y;
            static_assert(sizeof(float) == 4, "");
            std::memcpy(&x, &fx, 4);
            std::memcpy(&y, &fy, 4);
            TransferRequest request(src.desc(), 0, 0, 8, 8);
            // Scaled into a rectangle of another size, and of the same size.
            request.addTarget(dst.desc(), targetRect(0, 0, 5, 6), x, y, hoxTargetFlag_Scaled);
            request.addTarget(dst.desc(), targetRect(0, 0, 8, 8), x, y, hoxTargetFlag_Scaled);
            request.addTarget(dst.desc(), targetRect(0, 0, 8, 8), x, y, hoxTargetFlag_Scaled | hoxTargetFlag_PortableOnly);
            const RawTransferRequest *r = request.get();
            for (uint16_t precision : kPrecisions) {
                hoxStatus status;
                uint16_t raisedX87;
                uint32_t raisedSse;
                {
                    FpuSettings fpu(precision, true);
                    status = hoxSurface_RawTransfer(nullptr, r);
                    raisedX87 = fpu.raisedX87();
                    raisedSse = fpu.raisedSse();
                }
                EXPECT_EQ(status, hoxStatus_Ok);
                EXPECT_EQ(raisedX87, 0u) << std::hex << fx << " " << fy;
                EXPECT_EQ(raisedSse, 0u) << std::hex << fx << " " << fy;
            }
        }
    }
}

}  // namespace
