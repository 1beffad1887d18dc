#pragma once
// QVMR driver, RS-485 bus frames (7 bytes): the 16-bit frame with the bus
// address in byte 1, a checksum offset by 0x6F, and settings of its own.
#include "protocol/qvmr.h"

enum {
    QVMR_RS485_FRAME_LENGTH = 7,
    QVMR_RS485_MAX_BUS_ADDRESS = 127,
};

extern ComSettings com_RS485;

// Filled by the receive callback QVMR_Parameter_Empfangen_RS485.
struct ReceiveRecordRS485 {
    int busAddress;
    int address;
    int data;
    signed char status;     // 0 good, -1 short, -2 none, header code, -3 checksum
    unsigned char sign;     // set by the caller: 1 = data is signed
    unsigned char received; // 1 once the callback ran
};

// As set_header.
void set_header_RS485(unsigned char read_write, unsigned char status_parameter,
                      unsigned char *header);

// As read_header_16Bit (device error from header bits 2..1), with the
// bus texts for -11 and -13.
int read_header_RS485(unsigned char read_write, unsigned char status_parameter,
                      unsigned char header, unsigned char err_status);

// Byte 1 = the bus address (never complemented), bytes 2..5 address and
// data as set_record, flags in byte 0.
int set_record_RS485(int busAdresse, int adresse, int data, unsigned char *senddata);
int read_record_RS485(int *busAdresse, int *adresse, int *data, unsigned char *senddata,
                      unsigned char sign);

// (sum of the first anzahl bytes + 0x6F) & 0x7F in send[anzahl]; check 1
// compares (-1 when it differs or check_frame_bytes refuses the frame),
// else stores.
int checksumme_RS485(unsigned char *send, unsigned char check, int anzahl);

// As QVMR_Init, on com_RS485.
int QVMR_Init_RS485(int port, long baudrate, unsigned char err_view, double timeout);
int QVMR_Close_RS485(unsigned char err_view);

// As read_error_code, with the bus texts for -13 and -152.
void read_error_code_RS485(int err, char *err_txt);

// Send-only requests: 0; -1 address above 0xFFFF; -2 port not open; -3 bus
// address above 127.
int QVMR_Parameter_Lesen_RS485(unsigned int busAdresse, unsigned int adresse);
int QVMR_Parameter_Schreiben_RS485(unsigned int busAdresse, unsigned int adresse, int data);

// Blocking exchanges handing back both frames: the sender's codes, -4 no
// answer, -5 a short answer, the header check's code, then a bad checksum
// -6 (read) or -1 (write); else 0.
int QVMR_Parameter_Lesen_Test_RS485(unsigned int busAdresse, unsigned int adresse, int *data,
                                    unsigned char *send_data, unsigned char *read_data,
                                    unsigned char sign);
int QVMR_Parameter_Schreiben_Test_RS485(unsigned int busAdresse, unsigned int adresse, int data,
                                        unsigned char *send_data, unsigned char *read_data);

// Serial-event callback: reads one bus answer from portNo into the
// ReceiveRecordRS485 that callbackData points to.
void QVMR_Parameter_Empfangen_RS485(int portNo, int eventMask, void *callbackData);
