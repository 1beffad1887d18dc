/*
 * Takes RS-485 answers out of the open port's input queue and stores the one asked for in the
 * connection record. Both handlers copy the port, echo option and bus address out of the record
 * and release it before touching the port. They lock it again only to store replyNumber,
 * replyValue and replyError2 and to clear replyPending. SerialComInt_RS485 judges the whole queue
 * as one answer; SerialComInt_RS485For walks it frame by frame, and the caller's ReplyWait carries
 * the echo flag and the pass-over count between calls.
 */
#include "connection/rs485.h"

#include "connection/threadsafe_vars.h"
#include "platform/serial/rs232.h"
#include "protocol/QVMR_RS485.h"

int SerialComInt_RS485(ConnectInfo * /*ci*/, int rw)
{
    ConnectInfo *rec = GetPointerTostrToConnectInfo();
    int port = rec->comPort;
    int echo = rec->echoActive;
    int bus = rec->busAddress;
    ReleasePointerTostrToConnectInfo();

    // With the echo, the request comes back first and is not examined.
    int expected = echo ? 2 * Rs485AnswerLength : Rs485AnswerLength;
    // A queue of any other length is left untouched for a later call, e.g. 10 bytes with the echo
    // on, where 14 are expected.
    if (GetInQLen(port) != expected)
        return 0;
    unsigned char bytes[2 * Rs485AnswerLength + 2] = {};
    int got = ComRd(port, reinterpret_cast<char *>(bytes), expected);
    if (got < expected) {
        FlushInQ(port);
        return -5;
    }
    // The answer is always the last 7 bytes read: offset 7 with the echo, 0 without.
    unsigned char *frame = bytes + (expected - Rs485AnswerLength);

    int header = read_header_RS485(static_cast<unsigned char>(rw), QVMR_PARAMETER, frame[0], 0);
    // A header result of -17 is not fatal: the answer is still read and recorded below as
    // replyError2 = 1.
    if (header < 0 && header != -17) {
        FlushInQ(port);
        return header;
    }
    if (checksumme_RS485(frame, 1, 6) != 0) {
        FlushInQ(port);
        return -1;
    }
    int answerBus = 0, number = 0, value = 0;
    read_record_RS485(&answerBus, &number, &value, frame, 0);

    rec = GetPointerTostrToConnectInfo();
    rec->replyNumber = number;
    rec->replyValue = value;
    // Number and value are stored for any bus address, but only an answer from the link's own
    // address clears replyPending.
    bool ours = answerBus == bus;
    if (ours) {
        rec->replyError2 = header == -17 ? 1 : 0;
        rec->replyPending = 0;
    }
    ReleasePointerTostrToConnectInfo();

    FlushInQ(port);
    return ours ? 1 : -2;
}

int SerialComInt_RS485For(int rw, ReplyWait *wait)
{
    ConnectInfo *rec = GetPointerTostrToConnectInfo();
    int port = rec->comPort;
    int echo = rec->echoActive;
    int bus = rec->busAddress;
    ReleasePointerTostrToConnectInfo();

    for (;;) {
        unsigned char frame[QVMR_FRAME_BUFFER] = {};
        bool more = false;
        int taken = TakeFrame(port, frame, Rs485AnswerLength, &more);
        if (taken != 1)
            return taken;
        int header = read_header_RS485(static_cast<unsigned char>(rw), QVMR_PARAMETER, frame[0], 0);
        // judged is the header code for a header failure other than -17, -1 for a bad checksum,
        // and 1 otherwise.
        int judged = header < 0 && header != -17 ? header : checksumme_RS485(frame, 1, 6) != 0 ? -1 : 1;
        int answerBus = 0, number = 0, value = 0;
        if (judged == 1) {
            read_record_RS485(&answerBus, &number, &value, frame, 0);
            if (answerBus != bus || number != wait->number) {
                // A late answer to an earlier request, from this device or
                // another one; what follows it stays.
                ++wait->passedOver;
                continue;
            }
        }
        // With the echo option on, the first frame that reaches here is taken as the echo, whether
        // it was judged good or bad.
        if (echo && !wait->echoTaken) {
            // The request coming back comes first and is not examined.
            wait->echoTaken = 1;
            continue;
        }
        if (judged == 1 && !echo && more && IsRequestComingBack(frame, Rs485AnswerLength)) {
            // An echo the option does not expect: the answer behind it is
            // never taken.
            FlushInQ(port);
            return 0;
        }
        // Only the frame that ends the call empties the queue; the echo and passed-over frames
        // leave the bytes behind them in place.
        FlushInQ(port);
        if (judged != 1)
            return judged;
        rec = GetPointerTostrToConnectInfo();
        rec->replyNumber = number;
        rec->replyValue = value;
        rec->replyError2 = header == -17 ? 1 : 0;
        rec->replyPending = 0;
        ReleasePointerTostrToConnectInfo();
        return 1;
    }
}
