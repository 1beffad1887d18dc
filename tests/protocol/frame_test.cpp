/*
 * Checks the 14-bit, 16-bit and bus frame codecs against the shared table from frameCases().
 * encode builds each frame with the module's setters and checksum writer, and verifyChecksum
 * re-checks a frame with the matching checker. The first two tests compare encoded frames with the
 * table, then corrupt each frame and decode it back to address and data. The other tests pin down
 * header bits, the sign handling of 14- and 16-bit values, each module's answer-header error codes
 * and its texts for error numbers.
 */
#include "protocol/QVMR_RS485.h"
#include "protocol/qvmr.h"
#include "protocol/qvmr_16Bit.h"
#include "support/frame_cases.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

Frame encode(const FrameCase &c)
{
    // Zeroed so that bytes no setter writes stay 0. The frames are 6 bytes for the 14- and 16-bit
    // forms, 7 for the bus and 3 for a status request.
    unsigned char buf[QVMR_FRAME_BUFFER] = {};
    switch (c.form) {
    case Form::Bit14:
        set_header(c.readWrite, QVMR_PARAMETER, &buf[0]);
        set_adresse_data(c.address, &buf[1], &buf[2]);
        set_adresse_data(c.data, &buf[3], &buf[4]);
        // The checksum functions get 0 here and 1 in verifyChecksum, where a good frame gives 0
        // and a corrupted one -1.
        checksumme(buf, 0, 5);
        return Frame(buf, buf + 6);
    case Form::Bit16:
        set_header_16Bit(c.readWrite, QVMR_PARAMETER, &buf[0]);
        set_record(c.address, c.data, buf);
        checksumme_16Bit(buf, 0, 5);
        return Frame(buf, buf + 6);
    case Form::Bus:
        set_header_RS485(c.readWrite, QVMR_PARAMETER, &buf[0]);
        set_record_RS485(c.bus, c.address, c.data, buf);
        checksumme_RS485(buf, 0, 6);
        return Frame(buf, buf + 7);
    case Form::Status:
        set_header(QVMR_READ, QVMR_STATUS, &buf[0]);
        buf[1] = static_cast<unsigned char>(c.address);
        checksumme(buf, 0, 2);
        return Frame(buf, buf + 3);
    }
    // Reached only for a Form value the switch does not list; it gives an empty frame.
    return {};
}

int verifyChecksum(const FrameCase &c, Frame frame)
{
    // The index of the last byte: 5 for a 6-byte frame, 6 for a 7-byte bus frame. Status frames
    // use the 14-bit checker.
    int covered = static_cast<int>(frame.size()) - 1;
    return c.form == Form::Bus ? checksumme_RS485(frame.data(), 1, covered)
                               : checksumme(frame.data(), 1, covered);
}

TEST(FrameCodec, BuildsTheFramesOfTheProtocol)
{
    for (const FrameCase &c : frameCases())
        EXPECT_EQ(encode(c), c.bytes) << c.what;
}

TEST(FrameCodec, ReadsTheFramesBackAndChecksTheirChecksum)
{
    for (const FrameCase &c : frameCases()) {
        Frame frame = c.bytes;
        EXPECT_EQ(verifyChecksum(c, frame), 0) << c.what;
        Frame corrupted = frame;
        // Flipping bit 0 of the stored checksum byte must make the check fail.
        corrupted.back() ^= 0x01;
        EXPECT_EQ(verifyChecksum(c, corrupted), -1) << c.what;

        int bus = -1, address = -1, data = -1;
        switch (c.form) {
        case Form::Bit14:
            // Sign 0 for the address and 1 for the data, so addresses are read unsigned and data
            // signed.
            read_adresse_data(&address, frame[1], frame[2], 0);
            read_adresse_data(&data, frame[3], frame[4], 1);
            break;
        case Form::Bit16:
            read_record(&address, &data, frame.data(), 1);
            break;
        case Form::Bus:
            read_record_RS485(&bus, &address, &data, frame.data(), 1);
            EXPECT_EQ(bus, c.bus) << c.what;
            break;
        case Form::Status:
            // Status frames carry no address or data pair, so the comparison below is skipped.
            continue;
        }
        EXPECT_EQ(address, c.address) << c.what;
        EXPECT_EQ(data, c.data) << c.what;
    }
}

TEST(FrameCodec, JoinsFourteenBitValuesBySign)
{
    struct Case {
        unsigned char high, low, sign;
        int expected;
    };
    // Worked: 0x7F, 0x7F sets all 14 bits, giving 16383 unsigned or -1 signed. 0x40, 0x00 is bit
    // 13 alone, giving 8192 or -8192. Sign 2 gives the unsigned result too.
    const Case cases[] = {
        {0x7F, 0x7F, 1, -1},    {0x7F, 0x7F, 0, 16383}, {0x40, 0x00, 1, -8192},
        {0x40, 0x00, 0, 8192},  {0x3F, 0x7F, 1, 8191},  {0x7F, 0x7F, 2, 16383},
        {0x01, 0xFF, 0, 0xFF},  // the low group's bit 7 is not payload
    };
    for (const Case &c : cases) {
        int value = 0;
        EXPECT_EQ(read_adresse_data(&value, c.high, c.low, c.sign), 0);
        EXPECT_EQ(value, c.expected) << int(c.high) << " " << int(c.low) << " " << int(c.sign);
    }
    unsigned char high = 0xFF, low = 0xFF;
    // 0x4001 has bits 14 and 0 set. Only bit 0 survives, so high becomes 0 and low becomes 1; both
    // started as 0xFF.
    set_adresse_data(0x4001, &high, &low); // bits above 13 are dropped
    EXPECT_EQ(high, 0);
    EXPECT_EQ(low, 1);
}

TEST(FrameCodec, SixteenBitDataSignAndAddressNeverNegative)
{
    // The same frame is read unsigned and then signed. The address is 0x8000 both times, while the
    // data 0x80FE becomes 0x80FE - 0x10000 = -32514 when signed.
    unsigned char frame[QVMR_FRAME_BUFFER] = {0x81, 0x7F, 0x00, 0x7F, 0xFF - 0xFE};
    frame[0] |= 0x40 | 0x10 | 0x08; // address high, data high and low complemented
    int address = 0, data = 0;
    read_record(&address, &data, frame, 0);
    EXPECT_EQ(address, 0x8000);
    EXPECT_EQ(data, 0x80FE);
    read_record(&address, &data, frame, 1);
    EXPECT_EQ(address, 0x8000);
    EXPECT_EQ(data, 0x80FE - 0x10000);
}

TEST(FrameCodec, HeaderBuilderTouchesOnlyItsBits)
{
    // 0x3E has only bits 1 to 5 set. A read of a parameter sets bits 7 and 0, giving 0xBF. A write
    // of status then clears bit 0 and sets bit 6, giving 0xFE, with bits 1 to 5 untouched.
    unsigned char header = 0x3E;
    set_header(QVMR_READ, QVMR_PARAMETER, &header);
    EXPECT_EQ(header, 0xBF);
    set_header(QVMR_WRITE, QVMR_STATUS, &header);
    EXPECT_EQ(header, 0xFE);
    header = 0x41;
    set_header(9, 9, &header); // other selector values leave bits 0 and 6
    EXPECT_EQ(header, 0xC1);
}

TEST(FrameCodec, ChecksumCompareFailsWhenTheStoredByteHasBitSeven)
{
    // The stored checksum 0x82 has bit 7 set, and both the 14-bit and the 16-bit checkers return
    // -1.
    Frame frame = {0x81, 0x00, 0x01, 0x00, 0x00, 0x82};
    EXPECT_EQ(checksumme(frame.data(), 1, 5), -1);
    EXPECT_EQ(checksumme_16Bit(frame.data(), 1, 5), -1);
}

// Answer header checks of the three copies. In 16-bit and bus answers
// bit 3 is the data-low complement flag, so the device's error is read
// from bits 2..1 there: 0x8B and 0x8D are errors that a full-field check
// would take for good answers.
TEST(FrameCodec, AnswerHeaderChecks)
{
    struct Case {
        unsigned char header, readWrite, statusParameter;
        int bit14, bit16, bus;
    };
    const Case cases[] = {
        {0x81, QVMR_READ, QVMR_PARAMETER, 0, 0, 0},
        {0x85, QVMR_READ, QVMR_PARAMETER, -17, -17, -17},
        {0x83, QVMR_READ, QVMR_PARAMETER, -16, -16, -16},
        {0x01, QVMR_READ, QVMR_PARAMETER, -15, -15, -15},
        {0x80, QVMR_READ, QVMR_PARAMETER, -11, -11, -11},
        {0x00, QVMR_READ, QVMR_STATUS, -11, -11, -11}, // first failure decides
        {0x80, QVMR_WRITE, QVMR_PARAMETER, 0, 0, 0},   // a write answer's bit 0 is free
        {0x81, QVMR_READ, QVMR_STATUS, -13, -13, -13},
        {0xC1, QVMR_READ, QVMR_STATUS, 0, 0, 0},
        {0xC1, QVMR_READ, QVMR_PARAMETER, 0, 0, 0},    // bit 6 of a parameter answer is free
        {0xA8, QVMR_WRITE, QVMR_PARAMETER, 0, 0, 0},   // error field 4 is no device error
        {0x87, QVMR_READ, QVMR_PARAMETER, 0, 0, 0},    // field value 3 means nothing
        {0x8B, QVMR_READ, QVMR_PARAMETER, 0, -16, -16},
        {0x8D, QVMR_READ, QVMR_PARAMETER, 0, -17, -17},
        {0xFC, QVMR_WRITE, QVMR_PARAMETER, 0, -17, -17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "header 0x" << std::hex << int(c.header));
        // The last argument 0 keeps the readers silent; PopupsOnlyWhenAsked passes 1 and gets a
        // popup.
        EXPECT_EQ(read_header(c.readWrite, c.statusParameter, c.header, 0), c.bit14);
        EXPECT_EQ(read_header_16Bit(c.readWrite, c.statusParameter, c.header, 0), c.bit16);
        EXPECT_EQ(read_header_RS485(c.readWrite, c.statusParameter, c.header, 0), c.bus);
    }
}

TEST(ErrorTexts, TextsOfTheSerialErrorNumbers)
{
    struct Case {
        int code;
        const char *text;
        const char *busText;
    };
    const Case cases[] = {
        {-1, "Unknown system error", nullptr},
        {-7, "Cannot open port", nullptr},
        {-12, "Unable to allocated system resources", nullptr},
        {-13, "Invalid parameter", "Invalid PARAMETER_RS485"},
        {-99, "I/O operation timed out", nullptr},
        {-152, "Buffer parameter is NULL", "Buffer PARAMETER_RS485 is NULL"},
        {-305, "Did not receive start of data nor end of transmission when one was expected", nullptr},
        {-504, "Invalid maximum number of tries ", nullptr},
        {-508, "CRC error", nullptr},
    };
    for (const Case &c : cases) {
        char text[100] = "", text16[100] = "", bus[100] = "";
        // Each module writes the text for a known code into the caller's buffer. The bus module's
        // text differs only for -13 and -152, as listed.
        read_error_code(c.code, text);
        read_error_code_16Bit(c.code, text16);
        read_error_code_RS485(c.code, bus);
        EXPECT_STREQ(text, c.text) << c.code;
        EXPECT_STREQ(text16, c.text) << c.code;
        EXPECT_STREQ(bus, c.busText ? c.busText : c.text) << c.code;
    }
    // Unknown codes leave the buffer as it was, so a caller needs its own default text. This loop
    // checks the 14-bit and bus modules only.
    for (int unknown : {-8, 0, 5, -509}) {
        char text[100] = "kept";
        read_error_code(unknown, text);
        read_error_code_RS485(unknown, text);
        EXPECT_STREQ(text, "kept") << unknown;
    }
}

}
