/*
 * Builds, sends and checks the parameter frames of a serial bus protocol over the port held in
 * com_RS485. A frame holds a header byte at 0, the bus address at 1, a 16-bit address at 2–3,
 * 16-bit data at 4–5 and a checksum at 6. Payload bytes above 0x7F are sent complemented, with a
 * flag set in the header. The plain read and write only send a frame. The test variants send it
 * and wait for the answer through DriverExchange, and QVMR_Parameter_Empfangen_RS485 decodes an
 * answer read from the port into a ReceiveRecordRS485.
 */
#include "protocol/QVMR_RS485.h"

#include "protocol/qvmr_line.h"

#include "platform/serial/rs232.h"
#include "platform/ui/userint.h"

#include <cstdio>
#include <cstring>

// Port settings shared by every function here; checkArguments refuses requests while port is 0.
ComSettings com_RS485 = {0, 0, 0, 8, 1, 0};

namespace {

// One header flag for each of frame bytes 2 to 5; a set flag means that byte was sent as 0xFF
// minus its value.
const unsigned char complementFlags[4] = {0x40, 0x20, 0x10, 0x08};

// The checks run in this order, so a bad address gives -1 even when the port is also closed.
int checkArguments(unsigned int busAdresse, unsigned int adresse)
{
    if (adresse > 0xFFFF)
        return -1;
    if (com_RS485.port == 0)
        return -2;
    if (busAdresse > QVMR_RS485_MAX_BUS_ADDRESS)
        return -3;
    return 0;
}

void buildFrame(unsigned char read_write, unsigned int busAdresse, unsigned int adresse, int data,
                unsigned char *frame)
{
    // set_record_RS485 ORs flags into byte 0, so the frame is zeroed and the header written before
    // the record.
    std::memset(frame, 0, QVMR_FRAME_BUFFER);
    set_header_RS485(read_write, QVMR_PARAMETER, &frame[0]);
    set_record_RS485(static_cast<int>(busAdresse), static_cast<int>(adresse), data, frame);
    // The sum of bytes 0–5 goes into byte 6.
    checksumme_RS485(frame, 0, 6);
}

int parameterExchange(unsigned char read_write, unsigned int busAdresse, unsigned int adresse,
                      int data, int *readData, unsigned char sign, unsigned char *send_data,
                      unsigned char *read_data)
{
    int result = checkArguments(busAdresse, adresse);
    if (result != 0)
        return result;
    unsigned char request[QVMR_FRAME_BUFFER];
    unsigned char answer[QVMR_FRAME_BUFFER] = {};
    // A read always carries data 0.
    buildFrame(read_write, busAdresse, adresse, read_write == QVMR_READ ? 0 : data, request);
    // The request is copied out before the exchange, so the caller sees it even when the exchange
    // fails.
    if (send_data != nullptr)
        std::memcpy(send_data, request, QVMR_FRAME_BUFFER);
    result = DriverExchange(com_RS485.port, request, QVMR_RS485_FRAME_LENGTH, answer,
                            QVMR_RS485_FRAME_LENGTH);
    if (result != 0)
        return result;
    // The raw answer is copied before it is checked, so a rejected answer can still be inspected.
    if (read_data != nullptr)
        std::memcpy(read_data, answer, QVMR_RS485_FRAME_LENGTH);
    // With err_status 0, header errors are returned without a popup.
    result = read_header_RS485(read_write, QVMR_PARAMETER, answer[0], 0);
    if (result < 0)
        return result;
    if (checksumme_RS485(answer, 1, 6) != 0)
        return read_write == QVMR_READ ? -6 : -1;
    int answerBus = 0;
    int answerAddress = 0;
    int answerData = 0;
    read_record_RS485(&answerBus, &answerAddress, &answerData, answer, sign);
    if (readData != nullptr)
        *readData = answerData;
    return 0;
}

}

void set_header_RS485(unsigned char read_write, unsigned char status_parameter,
                      unsigned char *header)
{
    set_header(read_write, status_parameter, header);
}

int read_header_RS485(unsigned char read_write, unsigned char status_parameter,
                      unsigned char header, unsigned char err_status)
{
    int result = 0;
    const char *text = "";
    // Bits 1 and 2 hold the device's error code. For example, header 0x83 on a read passes bits 0
    // and 7 but gives code 1, so -16.
    int error = (header & 0x06) >> 1;
    // The first failing check decides the result; error code 3 with all bits in place gives 0.
    if (read_write == QVMR_READ && (header & 0x01) == 0) {
        result = -11;
        text = "Bit0 nicht gesetzt\n(Funktion: LESEN_RS485)";
    } else if (status_parameter == QVMR_STATUS && (header & 0x40) == 0) {
        result = -13;
        text = "Bit6 nicht gesetzt\n (Funktion: STATUS_RS485 LESEN_RS485)";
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
    if (err_status == 1 && result != 0)
        MessagePopup("ERROR", text);
    return result;
}

int set_record_RS485(int busAdresse, int adresse, int data, unsigned char *senddata)
{
    // Negative data becomes 16-bit two's complement: -1 turns into 0xFFFF, bytes FF FF, which the
    // loop below sends as 00 00 with flags 0x10 and 0x08.
    if (data < 0)
        data += 0x10000;
    // Only the low byte of the bus address is sent, and it is never complemented.
    senddata[1] = static_cast<unsigned char>(busAdresse & 0xFF);
    senddata[2] = static_cast<unsigned char>((adresse >> 8) & 0xFF);
    senddata[3] = static_cast<unsigned char>(adresse & 0xFF);
    senddata[4] = static_cast<unsigned char>((data >> 8) & 0xFF);
    senddata[5] = static_cast<unsigned char>(data & 0xFF);
    for (int i = 0; i < 4; ++i) {
        if (senddata[2 + i] > 0x7F) {
            senddata[2 + i] = static_cast<unsigned char>(0xFF - senddata[2 + i]);
            senddata[0] |= complementFlags[i];
        }
    }
    return 0;
}

int read_record_RS485(int *busAdresse, int *adresse, int *data, unsigned char *senddata,
                      unsigned char sign)
{
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = senddata[2 + i];
        // The flags in byte 0 undo the complement from set_record_RS485: a sent 0x7F with its flag
        // reads back as 0x80.
        if ((senddata[0] & complementFlags[i]) != 0)
            bytes[i] = static_cast<unsigned char>(0xFF - bytes[i]);
    }
    *busAdresse = senddata[1];
    *adresse = (bytes[0] << 8) | bytes[1];
    int value = (bytes[2] << 8) | bytes[3];
    // With sign 1 the data is read as signed, so 0xFFFF gives -1; otherwise it ranges from 0 to
    // 65535.
    if (sign == 1 && (value & 0x8000) != 0)
        value -= 0x10000;
    *data = value;
    return 0;
}

int checksumme_RS485(unsigned char *send, unsigned char check, int anzahl)
{
    unsigned char sum = 0x6F; // part of the bus protocol: devices check it
    for (int i = 0; i < anzahl; ++i)
        sum = static_cast<unsigned char>(sum + send[i]);
    // The sum is kept to 7 bits, like the complemented payload bytes.
    sum &= 0x7F;
    // With check 1 the byte after the summed ones is compared, and check_frame_bytes also runs
    // over all of them, checksum included.
    if (check == 1)
        return send[anzahl] == sum && check_frame_bytes(send, anzahl + 1) == 0 ? 0 : -1;
    // Otherwise the checksum is written right after the summed bytes.
    send[anzahl] = sum;
    return 0;
}

int QVMR_Init_RS485(int port, long baudrate, unsigned char err_view, double timeout)
{
    // read_error_code_RS485 is handed over to turn error codes into text.
    return OpenDriverPort(&com_RS485, port, baudrate, err_view, timeout, read_error_code_RS485);
}

int QVMR_Close_RS485(unsigned char err_view)
{
    return CloseDriverPort(com_RS485, err_view, read_error_code_RS485);
}

// err_txt must hold 100 bytes; codes not handled here go to read_error_code.
void read_error_code_RS485(int err, char *err_txt)
{
    if (err == -13)
        std::snprintf(err_txt, 100, "%s", "Invalid PARAMETER_RS485");
    else if (err == -152)
        std::snprintf(err_txt, 100, "%s", "Buffer PARAMETER_RS485 is NULL");
    else
        read_error_code(err, err_txt);
}

int QVMR_Parameter_Lesen_RS485(unsigned int busAdresse, unsigned int adresse)
{
    int result = checkArguments(busAdresse, adresse);
    if (result != 0)
        return result;
    unsigned char frame[QVMR_FRAME_BUFFER];
    buildFrame(QVMR_READ, busAdresse, adresse, 0, frame);
    // This only sends: no answer is read here, and the send's result is not returned.
    SendDriverFrame(com_RS485.port, frame, QVMR_RS485_FRAME_LENGTH);
    return 0;
}

int QVMR_Parameter_Schreiben_RS485(unsigned int busAdresse, unsigned int adresse, int data)
{
    int result = checkArguments(busAdresse, adresse);
    if (result != 0)
        return result;
    unsigned char frame[QVMR_FRAME_BUFFER];
    buildFrame(QVMR_WRITE, busAdresse, adresse, data, frame);
    SendDriverFrame(com_RS485.port, frame, QVMR_RS485_FRAME_LENGTH);
    return 0;
}

int QVMR_Parameter_Lesen_Test_RS485(unsigned int busAdresse, unsigned int adresse, int *data,
                                    unsigned char *send_data, unsigned char *read_data,
                                    unsigned char sign)
{
    // Sends the request and waits for the answer; data receives the decoded value.
    return parameterExchange(QVMR_READ, busAdresse, adresse, 0, data, sign, send_data, read_data);
}

int QVMR_Parameter_Schreiben_Test_RS485(unsigned int busAdresse, unsigned int adresse, int data,
                                        unsigned char *send_data, unsigned char *read_data)
{
    // The answer is checked, but its decoded data is dropped.
    return parameterExchange(QVMR_WRITE, busAdresse, adresse, data, nullptr, 0, send_data,
                             read_data);
}

void QVMR_Parameter_Empfangen_RS485(int portNo, int eventMask, void *callbackData)
{
    (void)eventMask;
    auto *record = static_cast<ReceiveRecordRS485 *>(callbackData);
    if (record == nullptr)
        return;
    // received is set before any check, so a failed reception is marked too, and status tells how
    // it ended.
    record->received = 1;
    unsigned char answer[QVMR_FRAME_BUFFER] = {};
    int got = ComRd(portNo, reinterpret_cast<char *>(answer), QVMR_RS485_FRAME_LENGTH);
    // status: -2 nothing read, -1 short frame, a code from read_header_RS485, -3 bad checksum, 0
    // decoded.
    if (got <= 0) {
        record->status = -2;
        return;
    }
    if (got < QVMR_RS485_FRAME_LENGTH) {
        record->status = -1;
        return;
    }
    int result = read_header_RS485(QVMR_READ, QVMR_PARAMETER, answer[0], 0);
    if (result < 0) {
        record->status = static_cast<signed char>(result);
        return;
    }
    if (checksumme_RS485(answer, 1, 6) != 0) {
        record->status = -3;
        return;
    }
    read_record_RS485(&record->busAddress, &record->address, &record->data, answer, record->sign);
    record->status = 0;
}
