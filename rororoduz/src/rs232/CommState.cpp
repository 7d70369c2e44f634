/*
 * Translates between the Windows device-control block and the platform port's line settings.
 * GetCommState builds a block from the port, a caller changes fields, and SetCommState writes it
 * back and collects what was refused.
 */
#include "rororoduz/src/rs232/CommState.h"

DCB GetCommState(platform::SerialPort& port) {
    DCB dcb;
    dcb.DCBlength = sizeof(DCB);
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.EvtChar = port.EventChar();
    // If the line cannot be read, speed, size, parity and stop bits stay 0.
    if (const auto line = port.GetLine()) {
        dcb.BaudRate = line->baudRate;
        dcb.ByteSize = line->byteSize;
        dcb.Parity = static_cast<std::uint8_t>(line->parity);
        dcb.StopBits = static_cast<std::uint8_t>(line->stopBits);
        dcb.fParity = line->parityCheck;
        dcb.fOutxCtsFlow = line->ctsFlow;
        dcb.fOutX = line->xonXoffOut;
        dcb.fInX = line->xonXoffIn;
    }
    return dcb;
}

std::vector<std::string> SetCommState(platform::SerialPort& port, const DCB& dcb, bool modemLines) {
    std::vector<std::string> refused;
    platform::SerialLineSettings line;
    line.baudRate = dcb.BaudRate;
    line.byteSize = dcb.ByteSize;
    // The cast relies on both sides numbering the parities alike; a value above 4 falls back to no
    // parity.
    line.parity =
        dcb.Parity <= SPACEPARITY ? static_cast<platform::SerialParity>(dcb.Parity) : platform::SerialParity::None;
    line.stopBits = dcb.StopBits <= TWOSTOPBITS ? static_cast<platform::SerialStopBits>(dcb.StopBits)
                                                : platform::SerialStopBits::One;
    line.parityCheck = dcb.fParity;
    line.ctsFlow = dcb.fOutxCtsFlow;
    line.xonXoffOut = dcb.fOutX;
    line.xonXoffIn = dcb.fInX;
    // The line settings go in as one unit, so one refusal stands for all of them, and the later
    // steps still run.
    if (!port.SetLine(line)) refused.emplace_back("line settings");
    port.SetEventChar(dcb.EvtChar);
    if (modemLines) {
        // Handshake modes leave the line to the flow control.
        if (dcb.fDtrControl != DTR_CONTROL_HANDSHAKE && !port.SetDtr(dcb.fDtrControl == DTR_CONTROL_ENABLE))
            refused.emplace_back("DTR");
        // RTS_CONTROL_TOGGLE also raises the line, since only the disable value lowers it.
        if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE && !port.SetRts(dcb.fRtsControl != RTS_CONTROL_DISABLE))
            refused.emplace_back("RTS");
    }
    return refused;
}
