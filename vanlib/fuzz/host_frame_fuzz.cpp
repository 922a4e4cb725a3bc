// Fuzz entry: feeds arbitrary bytes through the host-frame readers and every
// parser of host answers (response code, registration answer, cancel builder,
// log masking). Nothing here may crash, hang or read out of bounds.
#include "cancel_builder.h"
#include "code_tables.h"
#include "fields.h"
#include "frame.h"
#include "masking.h"
#include "message_builder.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace qdn::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // First two bytes pick the transaction code; the rest is the host's bytes.
    static const int kCodes[] = {600,  1100, 1105, 1120, 1125, 1700, 1900, 2201, 2203, 5100,
                                 5400, 7100, 7400, 7601, 9000, 9400, 9404, 9800, 9900, 9904};
    int code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    bool lengthFramed = data[1] & 1;
    std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    FrameReader plain;
    LengthFrameReader counted;
    std::string frame;
    for (char c : bytes) {
        bool done = lengthFramed ? counted.push(c) : plain.push(c);
        if (done) break;
    }
    frame = lengthFramed ? counted.data() : plain.data();

    (void)lrcMatches(frame);
    (void)responseCodeOf(frame, code);
    (void)bytesAt(frame, 200, "00");
    (void)maskFrame(frame, false);
    (void)maskFrame(bytes, true);
    (void)decodeRegistrationAnswer(frame, (data[1] & 2) != 0);
    // The input also serves as a request, to reach the request-side splits.
    (void)buildCancel(bytes, frame, code, (data[1] & 4) ? 'Y' : 'N', nullptr);
    (void)cutRequest(bytes, code);
    (void)rewriteAtFlag(bytes);
    (void)transactionCode(bytes);
    return 0;
}
