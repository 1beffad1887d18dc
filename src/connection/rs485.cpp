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
    if (GetInQLen(port) != expected)
        return 0;
    unsigned char bytes[2 * Rs485AnswerLength + 2] = {};
    int got = ComRd(port, reinterpret_cast<char *>(bytes), expected);
    if (got < expected) {
        FlushInQ(port);
        return -5;
    }
    unsigned char *frame = bytes + (expected - Rs485AnswerLength);

    int header = read_header_RS485(static_cast<unsigned char>(rw), QVMR_PARAMETER, frame[0], 0);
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
    bool ours = answerBus == bus;
    if (ours) {
        rec->replyError2 = header == -17 ? 1 : 0;
        rec->replyPending = 0;
    }
    ReleasePointerTostrToConnectInfo();

    FlushInQ(port);
    return ours ? 1 : -2;
}
