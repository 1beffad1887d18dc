/*
 * Implements the 14-bit QVMR serial protocol on the shared port settings com. A parameter frame is
 * a header byte, the address and the data as two 7-bit groups each, and a 7-bit checksum. Reads
 * and writes go either to parameterExchange (blocking, through DriverExchange) or to
 * sendParameterRequest (send-only), and status reads go to statusExchange. All of them refuse to
 * run while com.port is 0, so QVMR_Init must have succeeded first. set_header and checksumme are
 * reused by the 16-bit module.
 */
#include "protocol/qvmr.h"

#include "protocol/qvmr_line.h"

#include "platform/serial/rs232.h"
#include "platform/ui/userint.h"

#include <cstdio>
#include <cstring>

// Port 0 marks "not open"; the other fields are baud rate 0, parity none, 8 data bits, 1 stop bit
// and a time-out of 0.
ComSettings com = {0, 0, 0, 8, 1, 0};

namespace {

struct ErrorText {
    int code;
    const char *text;
};

// read_error_code searches this table linearly. A code that is not listed leaves the caller's text
// unchanged.
const ErrorText errorTexts[] = {
    {-1, "Unknown system error"},
    {-2, "Invalid port number"},
    {-3, "Port is not open"},
    {-4, "Unknown IO error"},
    {-5, "Unexpected internal error"},
    {-6, "No serial port found"},
    {-7, "Cannot open port"},
    {-11, "Memory allocation error"},
    {-12, "Unable to allocated system resources"},
    {-13, "Invalid parameter"},
    {-14, "Invalid baud rate"},
    {-24, "Invalid parity mode"},
    {-34, "Illegal number of data bits"},
    {-44, "Illegal number of stop bits"},
    {-90, "Bad file handle"},
    {-91, "Error in performing file I/O"},
    {-94, "Invalid count - must be 0 or greater"},
    {-97, "Invalid interrupt level"},
    {-98, "Default port address not defined for ports 9 through 32"},
    {-99, "I/O operation timed out"},
    {-104, "Break time must be between 0 and 255"},
    {-114, "Invalid input queue size"},
    {-124, "Invalid output queue size"},
    {-151, "General I/O Error"},
    {-152, "Buffer parameter is NULL"},
    {-257, "No acknowledgment received after packet sent"},
    {-258, "Packet not sent within retry limit"},
    {-259, "Packet not received within retry limit"},
    {-260, "Unexpected end of transmission received"},
    {-261, "Unable to read packet number"},
    {-262, "Packet number inconsistency"},
    {-263, "Packet data could not be read"},
    {-264, "Checksum could not be read"},
    {-265, "Received checksum does not match computed checksum"},
    {-269, "Invalid packet size"},
    {-300, "Error opening file"},
    {-301, "Error reading file"},
    {-302, "Initial negative acknowledgment not received"},
    {-303, "Acknowledgment not received following end of transmission"},
    {-304, "Error while writing to file"},
    {-305, "Did not receive start of data nor end of transmission when one was expected"},
    {-402, "Transfer was cancelled because CAN byte was received"},
    {-503, "Invalid start delay"},
    {-504, "Invalid maximum number of tries "},
    {-505, "Invalid wait period"},
    {-506, "Invalid packet size"},
    {-507, "Unable to read CRC"},
    {-508, "CRC error"},
};

void copyText(char *err_txt, const char *text)
{
    // snprintf writes at most 99 characters plus the terminator, so err_txt must hold 100 bytes.
    std::snprintf(err_txt, 100, "%s", text);
}

// Builds a 14-bit parameter frame in a cleared buffer.
void buildParameterFrame(unsigned char read_write, unsigned int address, int data,
                         unsigned char *frame)
{
    // set_header only sets or clears single bits, so the buffer is cleared first; otherwise stale
    // header bits would survive. Clearing also leaves bytes 6..9 zero in the copy handed back
    // through send_data.
    std::memset(frame, 0, QVMR_FRAME_BUFFER);
    set_header(read_write, QVMR_PARAMETER, &frame[0]);
    // Example: address 999 (0x3E7) splits into byte 1 = 7 and byte 2 = 0x67.
    set_adresse_data(static_cast<int>(address), &frame[1], &frame[2]);
    set_adresse_data(data, &frame[3], &frame[4]);
    checksumme(frame, 0, 5);
}

int parameterExchange(unsigned char read_write, unsigned int address, int data, int *readData,
                      unsigned char sign, unsigned char *send_data, unsigned char *read_data)
{
    if (address < 1 || address > 999)
        return -2;
    if (com.port == 0)
        return -3;
    unsigned char request[QVMR_FRAME_BUFFER];
    unsigned char answer[QVMR_FRAME_BUFFER] = {};
    // A read request always carries data 0, whatever value the caller passed.
    buildParameterFrame(read_write, address, read_write == QVMR_READ ? 0 : data, request);
    if (send_data != nullptr)
        std::memcpy(send_data, request, QVMR_FRAME_BUFFER);
    // Any nonzero driver result is passed back unchanged, before the answer is looked at.
    int result = DriverExchange(com.port, request, QVMR_FRAME_LENGTH, answer, QVMR_FRAME_LENGTH);
    if (result != 0)
        return result;
    // The answer is copied out before the checks, so test callers also see rejected answers.
    if (read_data != nullptr)
        std::memcpy(read_data, answer, QVMR_FRAME_LENGTH);
    result = read_header(read_write, QVMR_PARAMETER, answer[0], 0);
    if (result < 0)
        return result;
    if (checksumme(answer, 1, 5) != 0)
        return -1;
    // Data is decoded only after the header and checksum pass. Writes pass a null readData and so
    // skip decoding.
    if (readData != nullptr)
        read_adresse_data(readData, answer[3], answer[4], sign);
    return 0;
}

int statusExchange(unsigned int status, int *values, const unsigned char signs[4],
                   unsigned char *send_data, unsigned char *read_data)
{
    if (status < 1 || status > 5)
        return -2;
    if (com.port == 0)
        return -3;
    unsigned char request[QVMR_FRAME_BUFFER] = {};
    unsigned char answer[QVMR_STATUS_ANSWER_LENGTH] = {};
    set_header(QVMR_READ, QVMR_STATUS, &request[0]);
    // A status request is the header, the status number and a checksum over those two bytes,
    // stored at byte 2: three bytes are sent.
    request[1] = static_cast<unsigned char>(status);
    checksumme(request, 0, 2);
    if (send_data != nullptr)
        std::memcpy(send_data, request, QVMR_FRAME_BUFFER);
    int result = DriverExchange(com.port, request, QVMR_STATUS_REQUEST_LENGTH, answer,
                                QVMR_STATUS_ANSWER_LENGTH);
    if (result != 0)
        return result;
    if (read_data != nullptr)
        std::memcpy(read_data, answer, QVMR_STATUS_ANSWER_LENGTH);
    result = read_header(QVMR_READ, QVMR_STATUS, answer[0], 0);
    if (result < 0)
        return result;
    // A status answer is the header, four 7-bit pairs in bytes 1..8 and the checksum in byte 9.
    if (checksumme(answer, 1, 9) != 0)
        return -1;
    // Pair i sits in bytes 1+2i and 2+2i and is decoded with signs[i]. values must hold four ints,
    // and a null values skips all four.
    for (int i = 0; i < 4; ++i)
        if (values != nullptr)
            read_adresse_data(&values[i], answer[1 + 2 * i], answer[2 + 2 * i], signs[i]);
    return 0;
}

int sendParameterRequest(unsigned char read_write, unsigned int address, int data)
{
    if (address < 1 || address > 999)
        return -2;
    if (com.port == 0)
        return -3;
    unsigned char frame[QVMR_FRAME_BUFFER];
    buildParameterFrame(read_write, address, data, frame);
    // The function returns once the frame is handed to the driver; any answer is read elsewhere.
    SendDriverFrame(com.port, frame, QVMR_FRAME_LENGTH);
    return 0;
}

}

// Only bits 0, 6 and 7 change and the other bits keep their value. For example, a cleared byte
// built as a parameter read becomes 0x81.
void set_header(unsigned char read_write, unsigned char status_parameter, unsigned char *header)
{
    if (read_write == QVMR_READ)
        *header |= 0x01;
    else if (read_write == QVMR_WRITE)
        *header &= static_cast<unsigned char>(~0x01);
    if (status_parameter == QVMR_STATUS)
        *header |= 0x40;
    else if (status_parameter == QVMR_PARAMETER)
        *header &= static_cast<unsigned char>(~0x40);
    *header |= 0x80;
}

int read_header(unsigned char read_write, unsigned char status_parameter, unsigned char header,
                unsigned char err_status)
{
    int result = 0;
    const char *text = "";
    // The device error sits in header bits 3..1 (0..7), and only codes 1 and 2 are mapped. The
    // checks run in order, and the first one that fails decides the result.
    int error = (header & 0x0E) >> 1;
    if (read_write == QVMR_READ && (header & 0x01) == 0) {
        result = -11;
        text = "Bit0 nicht gesetzt\n(Funktion: Lesen)";
    } else if (status_parameter == QVMR_STATUS && (header & 0x40) == 0) {
        result = -13;
        text = "Bit6 nicht gesetzt\n (Funktion: Status lesen)";
    } else if ((header & 0x80) == 0) {
        result = -15;
        text = "Bit7 nicht gesetzt\n (Startbit)";
    } else if (error == 1) {
        result = -16;
        text = "Fehlercode: 1\n (Checksumme falsch)";
    } else if (error == 2) {
        result = -17;
        text = "Fehlercode: 2\n (Adresse falsch)";
    }
    // The pop-up appears only when err_status is 1; otherwise the code is just returned.
    if (err_status == 1 && result != 0)
        MessagePopup("ERROR", text);
    return result;
}

int set_adresse_data(int value, unsigned char *high, unsigned char *low)
{
    // A negative value is taken as 16-bit two's complement, and bits above 13 are then dropped.
    // For example, -1 becomes 0xFFFF, which gives the groups 0x7F and 0x7F.
    if (value < 0)
        value += 0x10000;
    *low = static_cast<unsigned char>(value & 0x7F);
    *high = static_cast<unsigned char>((value >> 7) & 0x7F);
    return 0;
}

int read_adresse_data(int *value, unsigned char high, unsigned char low, unsigned char sign)
{
    // With sign 1, bit 13 is the sign: the groups 0x7F,0x7F give 0x3FFF, which becomes -1,
    // matching set_adresse_data.
    int joined = (high << 7) | (low & 0x7F);
    if (sign == 1 && (joined & 0x2000) != 0)
        joined -= 0x4000;
    *value = joined;
    return 0;
}

int checksumme(unsigned char *send, unsigned char check, int anzahl)
{
    // The sum wraps at 8 bits and is then cut to 7. For example, 0x81 + 0x00 + 0x05 = 0x86 gives
    // 0x06.
    unsigned char sum = 0;
    for (int i = 0; i < anzahl; ++i)
        sum = static_cast<unsigned char>(sum + send[i]);
    sum &= 0x7F;
    if (check == 1)
        return send[anzahl] == sum && check_frame_bytes(send, anzahl + 1) == 0 ? 0 : -1;
    send[anzahl] = sum;
    return 0;
}

int check_frame_bytes(const unsigned char *frame, int length)
{
    // Byte 0 is skipped because the header always has bit 7 set.
    for (int i = 1; i < length; ++i)
        if ((frame[i] & 0x80) != 0)
            return -1;
    return 0;
}

int QVMR_Init(int port, long baudrate, unsigned char err_view, double timeout)
{
    // OpenDriverPort fills com and uses read_error_code for the texts it shows.
    return OpenDriverPort(&com, port, baudrate, err_view, timeout, read_error_code);
}

int QVMR_Close(unsigned char err_view)
{
    return CloseDriverPort(com, err_view, read_error_code);
}

void read_error_code(int err, char *err_txt)
{
    for (const ErrorText &entry : errorTexts) {
        if (entry.code == err) {
            copyText(err_txt, entry.text);
            return;
        }
    }
}

// The send-only and blocking entry points below differ only in the read_write value and in which
// buffers they pass on.
int QVMR_ParameterLesenIntr(unsigned int address)
{
    return sendParameterRequest(QVMR_READ, address, 0);
}

int QVMR_Parameter_SchreibenIntr(unsigned int address, int data)
{
    return sendParameterRequest(QVMR_WRITE, address, data);
}

int QVMR_Parameter_Lesen(unsigned int address, int *data, unsigned char sign)
{
    return parameterExchange(QVMR_READ, address, 0, data, sign, nullptr, nullptr);
}

int QVMR_Parameter_Schreiben(unsigned int address, int data)
{
    return parameterExchange(QVMR_WRITE, address, data, nullptr, 0, nullptr, nullptr);
}

int QVMR_Parameter_Lesen_Test(unsigned int address, int *data, unsigned char sign,
                              unsigned char *send_data, unsigned char *read_data)
{
    return parameterExchange(QVMR_READ, address, 0, data, sign, send_data, read_data);
}

int QVMR_Parameter_Schreiben_Test(unsigned int address, int data, unsigned char *send_data,
                                  unsigned char *read_data)
{
    return parameterExchange(QVMR_WRITE, address, data, nullptr, 0, send_data, read_data);
}

int QVMR_Status_Lesen(unsigned int status, int *values, unsigned char sign1, unsigned char sign2,
                      unsigned char sign3, unsigned char sign4)
{
    // Each of the four status values gets its own sign flag.
    const unsigned char signs[4] = {sign1, sign2, sign3, sign4};
    return statusExchange(status, values, signs, nullptr, nullptr);
}

int QVMR_Status_Lesen_Test(unsigned int status, int *values, unsigned char sign1,
                           unsigned char sign2, unsigned char sign3, unsigned char sign4,
                           unsigned char *send_data, unsigned char *read_data)
{
    const unsigned char signs[4] = {sign1, sign2, sign3, sign4};
    return statusExchange(status, values, signs, send_data, read_data);
}
