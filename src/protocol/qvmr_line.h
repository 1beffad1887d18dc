#pragma once
// What the three driver modules share on the line: the port open with the
// protocol's settings, one request/answer exchange, and the pop-up of a
// failed open or close. Internal to protocol/.
#include "protocol/qvmr.h"

using ErrorTextFunction = void (*)(int err, char *err_txt);

// Stores the settings (time-out in whole seconds) and opens the port;
// applies the time-out when it opened. A time-out that is not finite,
// negative or too large is refused with ComErrInvalidParameter before
// anything is opened. On failure settings->port becomes 0 and, with
// err_view 1, a pop-up shows the error. Returns the open's result.
int OpenDriverPort(ComSettings *settings, int port, long baudrate, unsigned char err_view,
                   double timeout, ErrorTextFunction errorText);

// Closes the settings' port; the library's result (pop-up with err_view 1).
int CloseDriverPort(const ComSettings &settings, unsigned char err_view,
                    ErrorTextFunction errorText);

// Flushes both queues, so that no byte of an earlier exchange is taken for
// the answer, and writes the frame (its result is not examined).
void SendDriverFrame(int port, const unsigned char *frame, int length);

// Sends a request and reads an answer of answerLength bytes with the
// port's time-out: 0 for a whole answer, -4 none, -5 a short one.
int DriverExchange(int port, const unsigned char *request, int requestLength,
                   unsigned char *answer, int answerLength);
