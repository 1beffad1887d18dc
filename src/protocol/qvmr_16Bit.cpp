/*
 * Implements the 16-bit QVMR frame on the same port settings com, reusing the 14-bit header and
 * checksum code. Address and data take full bytes. Any of them above 0x7F is sent as 0xFF minus
 * the byte, with a flag in the header, so every byte after the header keeps bit 7 clear, as
 * checksumme's frame check requires. Blocking exchanges, send-only requests and the serial receive
 * callback all decode answers through read_record.
 */
#include "protocol/qvmr_16Bit.h"

#include "protocol/qvmr_line.h"

#include "platform/serial/rs232.h"
#include "platform/ui/userint.h"

#include <cstdio>
#include <cstring>

namespace {

// These are the flags for bytes 1..4: header bits 6, 5, 4 and 3. Bit 6 is the bit set_header sets
// for status frames; parameter frames clear it first, and the parameter check never tests it.
const unsigned char complementFlags[4] = {0x40, 0x20, 0x10, 0x08};

void buildFrame(unsigned char read_write, unsigned int adresse, int data, unsigned char *frame)
{
    // Clearing is needed because set_record only ORs its flags into byte 0.
    std::memset(frame, 0, QVMR_FRAME_BUFFER);
    set_header_16Bit(read_write, QVMR_PARAMETER, &frame[0]);
    // The header must be built before the record. Otherwise set_header's clearing of bit 6 for a
    // parameter frame would erase the flag for the address high byte.
    set_record(static_cast<int>(adresse), data, frame);
    checksumme_16Bit(frame, 0, 5);
}

int parameterExchange(unsigned char read_write, unsigned int adresse, int data, int *readData,
                      unsigned char sign, unsigned char *send_data, unsigned char *read_data)
{
    // Only 0 is refused, and set_record sends only the low 16 bits of the address.
    if (adresse == 0)
        return -2;
    if (com.port == 0)
        return -3;
    unsigned char request[QVMR_FRAME_BUFFER];
    unsigned char answer[QVMR_FRAME_BUFFER] = {};
    buildFrame(read_write, adresse, read_write == QVMR_READ ? 0 : data, request);
    if (send_data != nullptr)
        std::memcpy(send_data, request, QVMR_FRAME_BUFFER);
    int result = DriverExchange(com.port, request, QVMR_FRAME_LENGTH, answer, QVMR_FRAME_LENGTH);
    if (result != 0)
        return result;
    if (read_data != nullptr)
        std::memcpy(read_data, answer, QVMR_FRAME_LENGTH);
    result = read_header_16Bit(read_write, QVMR_PARAMETER, answer[0], 0);
    if (result < 0)
        return result;
    if (checksumme_16Bit(answer, 1, 5) != 0)
        return -1;
    // Only the data goes back to the caller.
    int answerAddress = 0;
    int answerData = 0;
    read_record(&answerAddress, &answerData, answer, sign);
    if (readData != nullptr)
        *readData = answerData;
    return 0;
}

int sendRequest(unsigned char read_write, unsigned int adresse, int data)
{
    // The send-only codes differ from the exchange: -1 for address 0 and -2 for a port that is not
    // open.
    if (adresse == 0)
        return -1;
    if (com.port == 0)
        return -2;
    unsigned char frame[QVMR_FRAME_BUFFER];
    buildFrame(read_write, adresse, data, frame);
    SendDriverFrame(com.port, frame, QVMR_FRAME_LENGTH);
    return 0;
}

}

void set_header_16Bit(unsigned char read_write, unsigned char status_parameter,
                      unsigned char *header)
{
    set_header(read_write, status_parameter, header);
}

int read_header_16Bit(unsigned char read_write, unsigned char status_parameter,
                      unsigned char header, unsigned char err_status)
{
    int result = 0;
    const char *text = "";
    // The device error is read from bits 2..1 only, because bit 3 may be the flag of data byte 4.
    int error = (header & 0x06) >> 1;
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
    if (err_status == 1 && result != 0)
        MessagePopup("ERROR", text);
    return result;
}

int set_record(int adresse, int data, unsigned char *senddata)
{
    // A negative value is taken as 16-bit two's complement, for example -2 becomes 0xFFFE, and the
    // masks drop higher bits.
    if (data < 0)
        data += 0x10000;
    senddata[1] = static_cast<unsigned char>((adresse >> 8) & 0xFF);
    senddata[2] = static_cast<unsigned char>(adresse & 0xFF);
    senddata[3] = static_cast<unsigned char>((data >> 8) & 0xFF);
    senddata[4] = static_cast<unsigned char>(data & 0xFF);
    // Example: address 0x1234 with data -2 gives bytes 0x12, 0x34, 0xFF, 0xFE. The last two exceed
    // 0x7F, so they become 0x00 and 0x01, and flags 0x10 and 0x08 are set.
    for (int i = 0; i < 4; ++i) {
        if (senddata[1 + i] > 0x7F) {
            senddata[1 + i] = static_cast<unsigned char>(0xFF - senddata[1 + i]);
            senddata[0] |= complementFlags[i];
        }
    }
    return 0;
}

int read_record(int *adresse, int *data, unsigned char *senddata, unsigned char sign)
{
    unsigned char bytes[4];
    // 0xFF minus a byte is its own inverse, so a flagged byte is restored to its sent value.
    for (int i = 0; i < 4; ++i) {
        bytes[i] = senddata[1 + i];
        if ((senddata[0] & complementFlags[i]) != 0)
            bytes[i] = static_cast<unsigned char>(0xFF - bytes[i]);
    }
    *adresse = (bytes[0] << 8) | bytes[1];
    int value = (bytes[2] << 8) | bytes[3];
    // With sign 1 the value is read as signed: 0xFFFE gives -2.
    if (sign == 1 && (value & 0x8000) != 0)
        value -= 0x10000;
    *data = value;
    return 0;
}

int checksumme_16Bit(unsigned char *send, unsigned char check, int anzahl)
{
    // The same 7-bit checksum as the 14-bit frame; after complementing, every byte is at most
    // 0x7F.
    return checksumme(send, check, anzahl);
}

int QVMR_Init_16Bit(int port, long baudrate, unsigned char err_view, double timeout)
{
    return QVMR_Init(port, baudrate, err_view, timeout);
}

int QVMR_Close_16Bit(unsigned char err_view)
{
    return QVMR_Close(err_view);
}

void read_error_code_16Bit(int err, char *err_txt)
{
    read_error_code(err, err_txt);
}

int QVMR_Parameter_Lesen_Intr_16Bit(unsigned int adresse)
{
    return sendRequest(QVMR_READ, adresse, 0);
}

int QVMR_Parameter_SchreibenIntr_16Bit(unsigned int adresse, int data)
{
    return sendRequest(QVMR_WRITE, adresse, data);
}

int QVMR_Parameter_Lesen_16Bit(unsigned int adresse, int *data, unsigned char sign)
{
    return parameterExchange(QVMR_READ, adresse, 0, data, sign, nullptr, nullptr);
}

int QVMR_Parameter_Schreiben_16Bit(unsigned int adresse, int data)
{
    return parameterExchange(QVMR_WRITE, adresse, data, nullptr, 0, nullptr, nullptr);
}

int QVMR_Parameter_Lesen_Test_16Bit(unsigned int adresse, int *data, unsigned char sign,
                                    unsigned char *send_data, unsigned char *read_data)
{
    return parameterExchange(QVMR_READ, adresse, 0, data, sign, send_data, read_data);
}

int QVMR_Parameter_Schreiben_Test_16Bit(unsigned int adresse, int data, unsigned char *send_data,
                                        unsigned char *read_data)
{
    return parameterExchange(QVMR_WRITE, adresse, data, nullptr, 0, send_data, read_data);
}

void QVMR_Parameter_Empfangen_16Bit(int portNo, int eventMask, void *callbackData)
{
    (void)eventMask;
    // A null record returns without reading from the port.
    auto *record = static_cast<ReceiveRecord *>(callbackData);
    if (record == nullptr)
        return;
    // received is set before the read, so it marks every run of the callback, including failed
    // ones.
    record->received = 1;
    unsigned char answer[QVMR_FRAME_BUFFER] = {};
    int got = ComRd(portNo, reinterpret_cast<char *>(answer), QVMR_FRAME_LENGTH);
    if (got <= 0) {
        record->status = -2;
        return;
    }
    if (got < QVMR_FRAME_LENGTH) {
        record->status = -1;
        return;
    }
    // Every answer is checked as a read answer, so one without bit 0 gives -11.
    int result = read_header_16Bit(QVMR_READ, QVMR_PARAMETER, answer[0], 0);
    if (result < 0) {
        // The header codes (-11 to -17) fit in the signed char status.
        record->status = static_cast<signed char>(result);
        return;
    }
    if (checksumme_16Bit(answer, 1, 5) != 0) {
        record->status = -3;
        return;
    }
    // The caller must set record->sign before the event fires; it decides whether the data is read
    // as signed.
    read_record(&record->address, &record->data, answer, record->sign);
    record->status = 0;
}
