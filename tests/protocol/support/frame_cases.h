/*
 * Lists protocol frames as the exact bytes expected for a given form, direction, bus, address and
 * data, written out independently so an encoder's output can be checked against them. Each
 * FrameCase pairs the encoder's inputs with its bytes. frameCases hands every caller one shared,
 * read-only table.
 */
#pragma once
// Frames of the device protocol written out byte by byte, independent of
// the encoder under test.
#include "protocol/qvmr.h"

#include <vector>

using Frame = std::vector<unsigned char>;

// Bit14 and Bit16 cases carry six bytes, Bus cases seven and Status cases three.
enum class Form { Bit14, Bit16, Bus, Status };

struct FrameCase {
    const char *what;
    Form form;
    unsigned char readWrite; // QVMR_READ or QVMR_WRITE
    int bus;                 // bus frames only
    int address;             // parameter number (status number for Status)
    // Zero in every read case.
    int data;
    Frame bytes;
};

inline const std::vector<FrameCase> &frameCases()
{
    // Built on the first call only; every later call returns the same vector.
    static const std::vector<FrameCase> cases = {
        {"14-bit read of 1", Form::Bit14, QVMR_READ, 0, 1, 0, {0x81, 0x00, 0x01, 0x00, 0x00, 0x02}},
        {"16-bit read of 1", Form::Bit16, QVMR_READ, 0, 1, 0, {0x81, 0x00, 0x01, 0x00, 0x00, 0x02}},
        {"14-bit read of 999", Form::Bit14, QVMR_READ, 0, 999, 0, {0x81, 0x07, 0x67, 0x00, 0x00, 0x6F}},
        {"14-bit write -1 to 100", Form::Bit14, QVMR_WRITE, 0, 100, -1, {0x80, 0x00, 0x64, 0x7F, 0x7F, 0x62}},
        {"14-bit write 1000 to 999", Form::Bit14, QVMR_WRITE, 0, 999, 1000, {0x80, 0x07, 0x67, 0x07, 0x68, 0x5D}},
        {"16-bit write -1 to 300", Form::Bit16, QVMR_WRITE, 0, 300, -1, {0x98, 0x01, 0x2C, 0x00, 0x00, 0x45}},
        {"16-bit write 200 to 200", Form::Bit16, QVMR_WRITE, 0, 200, 200, {0xA8, 0x00, 0x37, 0x00, 0x37, 0x16}},
        {"16-bit read of 0x8000", Form::Bit16, QVMR_READ, 0, 0x8000, 0, {0xC1, 0x7F, 0x00, 0x00, 0x00, 0x40}},
        {"bus read of 1 at 5", Form::Bus, QVMR_READ, 5, 1, 0, {0x81, 0x05, 0x00, 0x01, 0x00, 0x00, 0x76}},
        {"bus write -1 to 300 at 1", Form::Bus, QVMR_WRITE, 1, 300, -1, {0x98, 0x01, 0x01, 0x2C, 0x00, 0x00, 0x35}},
        {"status read 1", Form::Status, QVMR_READ, 0, 1, 0, {0xC1, 0x01, 0x42}},
    };
    return cases;
}
