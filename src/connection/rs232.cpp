#include "connection/rs232.h"

#include "connection/threadsafe_vars.h"
#include "platform/serial/rs232.h"
#include "protocol/qvmr.h"
#include "protocol/qvmr_16Bit.h"

std::atomic<int> out_OK{0};
std::atomic<int> error_Less_6{0};
std::atomic<int> error_Minus_5{0};
std::atomic<int> error_ReadHeader{0};
std::atomic<int> error_Checksum{0};

int AnswerShowsSixteenBit(unsigned char header)
{
    return (header & 0x78) != 0 ? 1 : 0;
}

namespace {

void DecodeAnswer(unsigned char *frame, int wide, int *number, int *value)
{
    if (wide) {
        read_record(number, value, frame, 0);
    } else {
        read_adresse_data(number, frame[1], frame[2], 0);
        read_adresse_data(value, frame[3], frame[4], 0);
    }
}

} // namespace

int SerialComInt(ConnectInfo * /*ci*/, int rw)
{
    ConnectInfo *rec = GetPointerTostrToConnectInfo();
    int port = rec->comPort;
    int wide = rec->protocol16Bit;
    ReleasePointerTostrToConnectInfo();

    if (GetInQLen(port) != Rs232AnswerLength) {
        ++error_Less_6;
        return 0;
    }
    unsigned char frame[QVMR_FRAME_BUFFER] = {};
    int got = ComRd(port, reinterpret_cast<char *>(frame), Rs232AnswerLength);
    if (got < Rs232AnswerLength) {
        FlushInQ(port);
        ++error_Minus_5;
        return -5;
    }

    // In a 16-bit answer bit 3 is the data-low complement flag, so the
    // device's error lies in bits 2..1 only.
    unsigned char selector = static_cast<unsigned char>(rw);
    int header = wide ? read_header_16Bit(selector, QVMR_PARAMETER, frame[0], 0)
                      : read_header(selector, QVMR_PARAMETER, frame[0], 0);
    if (header < 0 && header != -17) {
        FlushInQ(port);
        ++error_ReadHeader;
        return header;
    }
    if (checksumme(frame, 1, 5) != 0) {
        FlushInQ(port);
        ++error_Checksum;
        return -1;
    }

    int number = 0, value = 0;
    DecodeAnswer(frame, wide, &number, &value);

    rec = GetPointerTostrToConnectInfo();
    rec->replyNumber = number;
    rec->replyValue = value;
    rec->replyError2 = header == -17 ? 1 : 0;
    if (number == 1) {
        rec->protocol16Bit = AnswerShowsSixteenBit(frame[0]);
        // Decoded by the width just learned (also when a 14-bit device
        // answers on a port that had a 16-bit one).
        DecodeAnswer(frame, rec->protocol16Bit, &number, &value);
        rec->replyNumber = number;
        rec->replyValue = value;
    }
    rec->replyPending = 0;
    ReleasePointerTostrToConnectInfo();

    FlushInQ(port);
    ++out_OK;
    return 1;
}
