#pragma once
// QVMR driver, 14-bit frames: frame codec, port open and close, error
// texts and request senders. Frames are caller-owned byte buffers; the
// senders clear a buffer of QVMR_FRAME_BUFFER bytes before building.

enum {
    QVMR_FRAME_BUFFER = 10,
    QVMR_FRAME_LENGTH = 6,        // 14-bit and 16-bit parameter frames
    QVMR_STATUS_REQUEST_LENGTH = 3,
    QVMR_STATUS_ANSWER_LENGTH = 10,
};

// Selector values of the header functions.
enum {
    QVMR_READ = 0,
    QVMR_WRITE = 1,
    QVMR_STATUS = 2,
    QVMR_PARAMETER = 3,
};

// Port settings of a driver module.
struct ComSettings {
    int port;     // COM number; 0 = no open succeeded (a close keeps it)
    int baudrate;
    int parity;   // 0 none
    int databits; // 8
    int stopbits; // 1
    int timeout;  // read time-out in whole seconds
};

// Shared by the 14-bit and the 16-bit module.
extern ComSettings com;

// Header byte: read_write 0 sets bit 0, 1 clears it; status_parameter 2
// sets bit 6, 3 clears it; other values leave the bit. Bit 7 is set.
void set_header(unsigned char read_write, unsigned char status_parameter, unsigned char *header);

// Checks an answer's header: -11 read answer without bit 0, -13 status
// answer without bit 6, -15 no start bit, -16 device saw a bad checksum,
// -17 device does not know the parameter; 0 when good. err_status 1 shows
// the failure in a pop-up.
int read_header(unsigned char read_write, unsigned char status_parameter, unsigned char header,
                unsigned char err_status);

// Splits a 14-bit value (negative: two's complement) into two 7-bit groups.
int set_adresse_data(int value, unsigned char *high, unsigned char *low);

// Joins two 7-bit groups; sign 1 reads bit 13 as the sign.
int read_adresse_data(int *value, unsigned char high, unsigned char low, unsigned char sign);

// 7-bit checksum of the first anzahl bytes, in send[anzahl]: check 1
// compares (-1 when it differs, or when check_frame_bytes refuses the
// frame), any other value stores it.
int checksumme(unsigned char *send, unsigned char check, int anzahl);

// Every byte of a frame after the header carries 7 bits, so bit 7 is clear
// in bytes 1 to length - 1 of a good frame. The 7-bit checksum cannot see
// that bit: 0 when the frame passes, -1 when such a byte has bit 7 set.
int check_frame_bytes(const unsigned char *frame, int length);

// Opens the port at the given baud rate, 8N1, with the time-out in whole
// seconds, into com. A port that is open already (also one this process
// holds) is not touched: the open fails. A time-out that is not finite,
// negative or too large gives ComErrInvalidParameter. Returns 0 or the
// serial library's negative error; on failure com.port becomes 0 and, with
// err_view 1, a pop-up shows the error (and what holds the port).
int QVMR_Init(int port, long baudrate, unsigned char err_view, double timeout);

// Closes com's port; the serial library's result (pop-up with err_view 1).
int QVMR_Close(unsigned char err_view);

// Text of a serial library error number into err_txt (>= 100 bytes); an
// unknown number leaves err_txt as it was.
void read_error_code(int err, char *err_txt);

// Send-only requests: flush both queues, write the frame, return at once.
// 0; -2 address outside 1..999; -3 port not open.
int QVMR_ParameterLesenIntr(unsigned int address);
int QVMR_Parameter_SchreibenIntr(unsigned int address, int data);

// The frame that the calling thread's last send-only request wrote (any of
// the three modules) into frame (>= QVMR_FRAME_BUFFER bytes); returns its
// length, 0 when this thread sent none. A reply handler tells by it the
// request coming back from an echoing line from the answer.
int LastRequestSent(unsigned char *frame);

// Blocking exchanges with the port's time-out: -2 bad address (status
// number 1..5), -3 port not open, -4 no answer, -5 a short answer, the
// header check's code, -1 bad checksum; else 0 with the decoded data.
int QVMR_Parameter_Lesen(unsigned int address, int *data, unsigned char sign);
int QVMR_Parameter_Schreiben(unsigned int address, int data);
int QVMR_Status_Lesen(unsigned int status, int *values, unsigned char sign1, unsigned char sign2,
                      unsigned char sign3, unsigned char sign4);

// As above, also handing back the request (send_data, >= 10 bytes) and
// the answer as read (read_data, >= the answer's length).
int QVMR_Parameter_Lesen_Test(unsigned int address, int *data, unsigned char sign,
                              unsigned char *send_data, unsigned char *read_data);
int QVMR_Parameter_Schreiben_Test(unsigned int address, int data, unsigned char *send_data,
                                  unsigned char *read_data);
int QVMR_Status_Lesen_Test(unsigned int status, int *values, unsigned char sign1,
                           unsigned char sign2, unsigned char sign3, unsigned char sign4,
                           unsigned char *send_data, unsigned char *read_data);
