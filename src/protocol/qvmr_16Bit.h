#pragma once
// QVMR driver, 16-bit frames: bytes above 0x7F travel complemented, each
// flagged in the header (address high 0x40, low 0x20, data high 0x10,
// data low 0x08). Uses the port settings com of the 14-bit module.
#include "protocol/qvmr.h"

// Filled by the receive callback QVMR_Parameter_Empfangen_16Bit.
struct ReceiveRecord {
    int address;
    int data;
    signed char status;     // 0 good, -1 short, -2 none, header code, -3 checksum
    unsigned char sign;     // set by the caller: 1 = data is signed
    unsigned char received; // 1 once the callback ran
};

// As set_header.
void set_header_16Bit(unsigned char read_write, unsigned char status_parameter,
                      unsigned char *header);

// As read_header, except that the device's error (-16, -17) is read from
// header bits 2..1: bit 3 is the data-low complement flag in these frames.
int read_header_16Bit(unsigned char read_write, unsigned char status_parameter,
                      unsigned char header, unsigned char err_status);

// Fills bytes 1..4 (address, data; negative data as 16-bit two's
// complement) and ORs the complement flags into byte 0.
int set_record(int adresse, int data, unsigned char *senddata);

// Undoes the complements; sign 1 makes data with bit 15 negative. The
// address is never negative.
int read_record(int *adresse, int *data, unsigned char *senddata, unsigned char sign);

// As checksumme.
int checksumme_16Bit(unsigned char *send, unsigned char check, int anzahl);

// As QVMR_Init, on com.
int QVMR_Init_16Bit(int port, long baudrate, unsigned char err_view, double timeout);
int QVMR_Close_16Bit(unsigned char err_view);
void read_error_code_16Bit(int err, char *err_txt);

// Send-only requests: 0; -1 address 0; -2 port not open. Only the low 16
// bits of the address are sent.
int QVMR_Parameter_Lesen_Intr_16Bit(unsigned int adresse);
int QVMR_Parameter_SchreibenIntr_16Bit(unsigned int adresse, int data);

// Blocking exchanges: -2 address 0, -3 port not open, -4 no answer, -5 a
// short answer, the header check's code, -1 bad checksum; else 0.
int QVMR_Parameter_Lesen_16Bit(unsigned int adresse, int *data, unsigned char sign);
int QVMR_Parameter_Schreiben_16Bit(unsigned int adresse, int data);
int QVMR_Parameter_Lesen_Test_16Bit(unsigned int adresse, int *data, unsigned char sign,
                                    unsigned char *send_data, unsigned char *read_data);
int QVMR_Parameter_Schreiben_Test_16Bit(unsigned int adresse, int data, unsigned char *send_data,
                                        unsigned char *read_data);

// Serial-event callback: reads one answer from portNo into the
// ReceiveRecord that callbackData points to.
void QVMR_Parameter_Empfangen_16Bit(int portNo, int eventMask, void *callbackData);
