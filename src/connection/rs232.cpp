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

struct Answer {
    int number;
    int value;
    int error2;
    int wide; // the width the frame shows; decides only for parameter 1
};

// Header, checksum and decoding of one answer frame, nothing stored:
// 1, or the handler's failure code.
int JudgeFrame(unsigned char *frame, int rw, int wide, Answer *answer)
{
    // In a 16-bit answer bit 3 is the data-low complement flag, so the
    // device's error lies in bits 2..1 only.
    unsigned char selector = static_cast<unsigned char>(rw);
    int header = wide ? read_header_16Bit(selector, QVMR_PARAMETER, frame[0], 0)
                      : read_header(selector, QVMR_PARAMETER, frame[0], 0);
    if (header < 0 && header != -17) {
        ++error_ReadHeader;
        return header;
    }
    if (checksumme(frame, 1, 5) != 0) {
        ++error_Checksum;
        return -1;
    }
    DecodeAnswer(frame, wide, &answer->number, &answer->value);
    answer->wide = wide;
    if (answer->number == 1) {
        // Decoded by the width just learned (also when a 14-bit device
        // answers on a port that had a 16-bit one).
        answer->wide = AnswerShowsSixteenBit(frame[0]);
        DecodeAnswer(frame, answer->wide, &answer->number, &answer->value);
    }
    answer->error2 = header == -17 ? 1 : 0;
    return 1;
}

void StoreAnswer(const Answer &answer)
{
    ConnectInfo *rec = GetPointerTostrToConnectInfo();
    rec->replyNumber = answer.number;
    rec->replyValue = answer.value;
    rec->replyError2 = answer.error2;
    if (answer.number == 1)
        rec->protocol16Bit = answer.wide;
    rec->replyPending = 0;
    ReleasePointerTostrToConnectInfo();
}

// Reads one frame off the queue: 0, or -5 (flushed) for a short read.
int ReadFrame(int port, unsigned char *frame)
{
    int got = ComRd(port, reinterpret_cast<char *>(frame), Rs232AnswerLength);
    if (got < Rs232AnswerLength) {
        FlushInQ(port);
        ++error_Minus_5;
        return -5;
    }
    return 0;
}

// The queue is emptied after every judged frame; a good one goes into the
// record.
int TakeAnswer(int port, int judged, const Answer &answer)
{
    FlushInQ(port);
    if (judged != 1)
        return judged;
    StoreAnswer(answer);
    ++out_OK;
    return 1;
}

void LinkPortAndWidth(int *port, int *wide)
{
    ConnectInfo *rec = GetPointerTostrToConnectInfo();
    *port = rec->comPort;
    *wide = rec->protocol16Bit;
    ReleasePointerTostrToConnectInfo();
}

} // namespace

int SerialComInt(ConnectInfo * /*ci*/, int rw)
{
    int port, wide;
    LinkPortAndWidth(&port, &wide);
    if (GetInQLen(port) != Rs232AnswerLength) {
        ++error_Less_6;
        return 0;
    }
    unsigned char frame[QVMR_FRAME_BUFFER] = {};
    if (ReadFrame(port, frame) != 0)
        return -5;
    Answer answer{};
    return TakeAnswer(port, JudgeFrame(frame, rw, wide, &answer), answer);
}

int SerialComIntFor(int rw, ReplyWait *wait)
{
    int port, wide;
    LinkPortAndWidth(&port, &wide);
    for (;;) {
        unsigned char frame[QVMR_FRAME_BUFFER] = {};
        bool more = false;
        int taken = TakeFrame(port, frame, Rs232AnswerLength, &more);
        if (taken == 0)
            ++error_Less_6;
        if (taken == -5)
            ++error_Minus_5;
        if (taken != 1)
            return taken;
        Answer answer{};
        int judged = JudgeFrame(frame, rw, wide, &answer);
        if (judged == 1 && answer.number != wait->number) {
            // A late answer to an earlier request; what follows it stays.
            ++wait->passedOver;
            continue;
        }
        if (judged == 1 && more && IsRequestComingBack(frame, Rs232AnswerLength)) {
            // An echoing line: the answer behind it is never taken.
            FlushInQ(port);
            ++error_Less_6;
            return 0;
        }
        return TakeAnswer(port, judged, answer);
    }
}
