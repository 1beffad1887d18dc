/*
 * Opens and closes the serial port with the protocol's fixed line settings, shows a failed open or
 * close in a pop-up, and runs one request/answer exchange. Each sent frame is also copied into a
 * per-thread buffer, from which LastRequestSent returns what went out last.
 */
#include "protocol/qvmr_line.h"

#include "platform/serial/rs232.h"
#include "platform/ui/userint.h"

#include <cstdio>
#include <cstring>

namespace {

void showPortError(const char *what, int port, int error, ErrorTextFunction errorText)
{
    char text[100] = "";
    errorText(error, text);
    // ComOpenFailure fills detail only when it has something to say. With an empty detail the
    // format adds neither the newline nor any text.
    char detail[200] = "";
    ComOpenFailure(port, detail, sizeof detail);
    char message[400];
    // What holds the port (a lock file and its pid) says more than the number.
    std::snprintf(message, sizeof message, "COM%i konnte nicht %s werden.\nFehlercode: %i\n\"%s\"%s%s",
                  port, what, error, text, *detail ? "\n" : "", detail);
    MessagePopup("ERROR", message);
}

}

int OpenDriverPort(ComSettings *settings, int port, long baudrate, unsigned char err_view,
                   double timeout, ErrorTextFunction errorText)
{
    if (!ComTimeValid(timeout)) {
        // Its conversion to whole seconds would be undefined.
        settings->port = 0;
        if (err_view == 1)
            showPortError("geöffnet", port, ComErrInvalidParameter, errorText);
        return ComErrInvalidParameter;
    }
    settings->port = port;
    settings->baudrate = static_cast<int>(baudrate);
    settings->parity = 0;
    settings->databits = 8;
    settings->stopbits = 1;
    // The cast truncates toward zero, so a time-out of 2.9 becomes 2 seconds. ComTimeValid has
    // already refused values the cast could not hold.
    settings->timeout = static_cast<int>(timeout);
    int result = OpenComConfig(port, "", baudrate, settings->parity, settings->databits,
                               settings->stopbits, 512, 512);
    if (result < 0) {
        if (err_view == 1)
            showPortError("geöffnet", port, result, errorText);
        settings->port = 0;
    }
    // This tests port rather than result, so the time-out is applied only if the open succeeded. A
    // failure has already reset port to 0.
    if (settings->port > 0)
        SetComTime(settings->port, settings->timeout);
    return result;
}

int CloseDriverPort(const ComSettings &settings, unsigned char err_view,
                    ErrorTextFunction errorText)
{
    int result = CloseCom(settings.port);
    if (result < 0 && err_view == 1)
        showPortError("geschlossen", settings.port, result, errorText);
    return result;
}

namespace {

// Each link exchange runs on one thread from its send to its answer.
thread_local unsigned char t_lastFrame[QVMR_FRAME_BUFFER];
thread_local int t_lastLength = 0;

}

int LastRequestSent(unsigned char *frame)
{
    std::memcpy(frame, t_lastFrame, QVMR_FRAME_BUFFER);
    return t_lastLength;
}

void SendDriverFrame(int port, const unsigned char *frame, int length)
{
    std::memset(t_lastFrame, 0, sizeof t_lastFrame);
    // The memset clears bytes left from a longer earlier frame. A frame longer than the buffer is
    // kept only up to QVMR_FRAME_BUFFER bytes, while the full length is still written.
    t_lastLength = length < QVMR_FRAME_BUFFER ? length : QVMR_FRAME_BUFFER;
    std::memcpy(t_lastFrame, frame, static_cast<size_t>(t_lastLength));
    FlushInQ(port);
    FlushOutQ(port);
    ComWrt(port, reinterpret_cast<const char *>(frame), length);
}

int DriverExchange(int port, const unsigned char *request, int requestLength,
                   unsigned char *answer, int answerLength)
{
    SendDriverFrame(port, request, requestLength);
    int got = ComRd(port, reinterpret_cast<char *>(answer), answerLength);
    if (got <= 0)
        return -4;
    // A positive count below answerLength is a partial answer (-5). A zero or negative count from
    // ComRd counts as no answer (-4).
    return got < answerLength ? -5 : 0;
}
